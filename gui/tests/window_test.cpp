// The real program in a real X server: Xvfb, a private D-Bus session, WebKit.
// It checks the window's title and size, takes a screenshot into the build
// folder, calls commands through the page, and ends the program the ways an
// operator or a session does, checking the exit sequence and the exit code.
#include <gtest/gtest.h>

// Before X11's headers, whose Status macro would rename our own.
#include "corvane/testing/temp_dir.hpp"
#include "rigctld_ptt_peers.hpp"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "corvane/web/ui_assets.hpp"
#include "fake_tray_host.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Starts argv with extra environment, standard output and error to files.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const fs::path& out,
            const fs::path& err) {
    // The given entries replace inherited ones of the same name (getenv takes the first).
    std::vector<std::string> envs;
    for (char** e = environ; *e; ++e) {
        std::string_view entry(*e);
        auto name = entry.substr(0, entry.find('=') + 1);
        bool replaced =
            std::any_of(env.begin(), env.end(), [&](const std::string& v) { return v.rfind(name, 0) == 0; });
        if (!replaced) envs.emplace_back(*e);
    }
    envs.insert(envs.end(), env.begin(), env.end());
    std::vector<char*> a, e;
    for (auto& s : const_cast<std::vector<std::string>&>(argv)) a.push_back(s.data());
    a.push_back(nullptr);
    for (auto& s : envs) e.push_back(s.data());
    e.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    posix_spawnp(&pid, a[0], &fa, nullptr, a.data(), e.data());
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

// Waits for the child with a deadline; -1000 when it did not end.
int wait_exit(pid_t pid, std::chrono::milliseconds deadline) {
    auto until = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < until) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
        std::this_thread::sleep_for(20ms);
    }
    return -1000;
}

bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
    auto until = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < until) {
        if (done()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return done();
}

std::string run_capture(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

// The program itself, under dbus-run-session (which does not pass signals on).
pid_t program_child(pid_t session) {
    std::string children = slurp("/proc/" + std::to_string(session) + "/task/" + std::to_string(session) + "/children");
    std::istringstream in(children);
    pid_t pid;
    while (in >> pid) {
        std::string comm = slurp("/proc/" + std::to_string(pid) + "/comm");
        if (comm.starts_with("corvane-gui")) return pid;
    }
    return -1;
}

struct TopWindow {
    unsigned long id = 0;
    int width = 0, height = 0;
};

// The largest window titled exactly "Corvane", from xwininfo's tree.
std::optional<TopWindow> find_window(const std::string& display) {
    std::string tree = run_capture("xwininfo -display " + display + " -root -tree 2>/dev/null");
    std::regex line(R"((0x[0-9a-f]+) "Corvane": \([^)]*\)\s+(\d+)x(\d+)\+)");
    std::optional<TopWindow> best;
    for (std::sregex_iterator it(tree.begin(), tree.end(), line), end; it != end; ++it) {
        TopWindow w{std::stoul((*it)[1].str(), nullptr, 16), std::stoi((*it)[2].str()), std::stoi((*it)[3].str())};
        if (!best || w.width * w.height > best->width * best->height) best = w;
    }
    return best;
}

// The close button: WM_DELETE_WINDOW, as a window manager sends it.
void send_close(const std::string& display, unsigned long window) {
    Display* d = XOpenDisplay(display.c_str());
    ASSERT_NE(d, nullptr);
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = window;
    ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, window, False, NoEventMask, &ev);
    XFlush(d);
    XCloseDisplay(d);
}

// How many pixels of the area differ from its first pixel: a page that drew
// nothing is one flat colour.
int save_screenshot(const std::string& display, const fs::path& png, int w, int h) {
    setenv("DISPLAY", display.c_str(), 1);  // NOLINT(concurrency-mt-unsafe): before GTK starts a thread
    static bool gtk_ready = gtk_init_check(nullptr, nullptr);
    if (!gtk_ready) return -1;
    GdkDisplay* d = gdk_display_open(display.c_str());
    if (!d) return -1;
    GdkWindow* root = gdk_screen_get_root_window(gdk_display_get_default_screen(d));
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, 0, 0, w, h);
    if (!shot) return -1;
    gdk_pixbuf_save(shot, png.c_str(), "png", nullptr, nullptr);
    const guchar* px = gdk_pixbuf_get_pixels(shot);
    int stride = gdk_pixbuf_get_rowstride(shot), nch = gdk_pixbuf_get_n_channels(shot);
    int differing = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (memcmp(px + y * stride + x * nch, px, 3) != 0) ++differing;
    g_object_unref(shot);
    gdk_display_close(d);
    return differing;
}

// Starts a server that writes one line (its display or bus address) on the
// given descriptor once it is ready; answers its pid and that line.
std::pair<pid_t, std::string> spawn_reporting(std::vector<std::string> argv, const std::string& fd_flag_prefix) {
    int fds[2];
    if (pipe(fds) != 0) return {-1, ""};
    for (auto& a : argv)
        if (a == "FD") a = fd_flag_prefix + std::to_string(fds[1]);
    std::vector<char*> a;
    a.reserve(argv.size() + 1);
    for (auto& s : argv) a.push_back(s.data());
    a.push_back(nullptr);
    pid_t pid = -1;
    posix_spawnp(&pid, a[0], nullptr, nullptr, a.data(), environ);
    close(fds[1]);
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    std::string line;
    char buf[256];
    wait_for(
        [&] {
            ssize_t n = read(fds[0], buf, sizeof buf);
            if (n > 0) line.append(buf, n);
            return line.find('\n') != std::string::npos;
        },
        10s);
    close(fds[0]);
    auto nl = line.find('\n');
    return {pid, nl == std::string::npos ? "" : line.substr(0, nl)};
}

std::string map_state(const std::string& display, unsigned long id) {
    std::string info = run_capture("xwininfo -display " + display + " -id " + std::to_string(id) + " 2>/dev/null");
    auto at = info.find("Map State: ");
    if (at == std::string::npos) return "";
    return info.substr(at + 11, info.find('\n', at) - at - 11);
}

class RealWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.ok());
        fs::create_directories(dir / "run");
        fs::permissions(dir / "run", fs::perms::owner_all);
        // -noreset: the test's own short clients (xwininfo) come and go while the
        // program starts; without it each last one leaving resets the server,
        // and a program connecting during a reset may fail to open the display.
        auto [pid, num] = spawn_reporting(
            {"Xvfb", "-displayfd", "FD", "-screen", "0", "1600x1000x24", "-nolisten", "tcp", "-noreset"}, "");
        xvfb = pid;
        ASSERT_FALSE(num.empty()) << "Xvfb did not start";
        display = ":" + num;
    }
    void TearDown() override {
        if (program > 0 && wait_exit(program, 0ms) == -1000) {
            kill(program, SIGKILL);
            wait_exit(program, 5s);
        }
        if (bus > 0) {
            kill(bus, SIGTERM);
            wait_exit(bus, 5s);
        }
        if (xvfb > 0) {
            kill(xvfb, SIGTERM);
            wait_exit(xvfb, 5s);
        }
    }

    // A session bus of the test's own, shared with a fake tray host.
    void start_bus() {
        auto [pid, addr] = spawn_reporting({"dbus-daemon", "--session", "--nofork", "FD"}, "--print-address=");
        bus = pid;
        ASSERT_FALSE(addr.empty()) << "dbus-daemon did not start";
        bus_address = addr;
    }

    void start(std::vector<std::string> extra_args, std::vector<std::string> extra_env = {}) {
        std::vector<std::string> argv = {CORVANE_GUI_EXE};
        if (bus_address.empty()) argv.insert(argv.begin(), {"dbus-run-session", "--"});
        else extra_env.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus_address);
        argv.insert(argv.end(), extra_args.begin(), extra_args.end());
        std::vector<std::string> env = {"DISPLAY=" + display,
                                        "WEBKIT_DISABLE_DMABUF_RENDERER=1",
                                        "CORVANE_GUI_SELFTEST=1",
                                        "XDG_DATA_HOME=" + (dir / "data").string(),
                                        "XDG_CACHE_HOME=" + (dir / "cache").string(),
                                        "XDG_CONFIG_HOME=" + (dir / "config").string(),
                                        "XDG_RUNTIME_DIR=" + (dir / "run").string(),
                                        "NO_AT_BRIDGE=1"};
        env.insert(env.end(), extra_env.begin(), extra_env.end());
        program = spawn(argv, env, dir / "out.txt", dir / "err.txt");
        ASSERT_GT(program, 0);
    }

    std::string out() { return slurp(dir / "out.txt"); }
    std::string err() { return slurp(dir / "err.txt"); }

    nlohmann::json selftest() {
        std::string line;
        bool seen = wait_for(
            [&] {
                std::string o = out();
                auto at = o.find("selftest: ");
                if (at == std::string::npos) return false;
                auto end = o.find('\n', at);
                if (end == std::string::npos) return false;
                line = o.substr(at + 10, end - at - 10);
                return true;
            },
            40s);
        EXPECT_TRUE(seen) << out() << err();
        return nlohmann::json::parse(line, nullptr, false);
    }

    void expect_exit_sequence() {
        std::string e = err();
        std::vector<std::string> steps = {"exit: release every push-to-talk", "exit: stop the test tone",
                                          "exit: stop the input preview",     "exit: stop the engine",
                                          "exit: stop the observer",          "exit: done"};
        size_t at = 0;
        for (const auto& s : steps) {
            size_t found = e.find(s, at);
            EXPECT_NE(found, std::string::npos) << "missing or out of order: " << s << "\n" << e;
            if (found == std::string::npos) return;
            at = found + s.size();
        }
        EXPECT_EQ(e.find("exit: done", at), std::string::npos) << "the exit sequence ran twice";
    }

    corvane::testing::TempDir tmp{"corvane-window"};
    const fs::path dir = tmp.path();
    std::string display;
    std::string bus_address;
    pid_t xvfb = -1;
    pid_t bus = -1;
    pid_t program = -1;
};

TEST_F(RealWindow, ShowsThePageAnswersCommandsAndExitsWhenClosed) {
    start({"--demo"});
    auto st = selftest();
    ASSERT_TRUE(st.is_object());
    EXPECT_TRUE(st["title"].is_string());  // the page's own title; the window's is checked below
    EXPECT_EQ(st["origin"], "corvane://app");
    EXPECT_EQ(st["secure"], true);
    // The demo engine runs on a port of the system's choosing and serves the
    // same page to a browser.
    std::string addr = st["hints"]["value"].value("addr", "");
    EXPECT_TRUE(std::regex_match(addr, std::regex(R"(127\.0\.0\.1:[0-9]+)"))) << st["hints"];
    EXPECT_NE(addr, "127.0.0.1:8320");
    EXPECT_EQ(st["hints"]["value"]["demo"], true);
    // The page links to the demo engine and hears from it.
    EXPECT_EQ(st["connect"]["value"], st["hints"]["value"]["addr"]) << st["connect"];
    EXPECT_EQ(st["link"]["up"], true) << st["link"];
    EXPECT_EQ(st["link"]["addr"], st["hints"]["value"]["addr"]);
    for (const char* type : {"conn", "hello", "status"})
        EXPECT_NE(std::find(st["link"]["types"].begin(), st["link"]["types"].end(), type), st["link"]["types"].end())
            << type << " " << st["link"];
    std::string page = run_capture("curl -s -m 5 http://" + addr + "/");
    EXPECT_NE(page.find("<!doctype html>"), std::string::npos) << page.substr(0, 200);
    EXPECT_EQ(st["hints"]["value"]["tray"], false);  // no tray host on this display
    EXPECT_EQ(st["hints"]["value"]["platform"], "linux");
    // A record's keys reach the page in their declared order, on every call.
    const nlohmann::json declared = {"addr", "demo",     "view",        "theme",     "default_config",
                                     "tray", "platform", "app_version", "app_commit"};
    ASSERT_TRUE(st["hints_keys"].is_array()) << st["hints_keys"];
    for (const auto& keys : st["hints_keys"]) EXPECT_EQ(keys, declared);
    EXPECT_EQ(st["set_alerts"], nlohmann::json::parse(R"({"ok":true,"value":null})"));
    EXPECT_EQ(st["usb_allow"]["error"], "USB permissions are asked on Android only");
    EXPECT_EQ(st["usb_allow"]["type"], "string");  // a rejection is the text itself
    EXPECT_EQ(st["bad_args"]["error"],
              "invalid args `on` for command `set_close_to_tray`: invalid type: string \"yes\", expected a boolean");
    EXPECT_EQ(st["unknown"]["error"], "command engine_restart not found");
    EXPECT_EQ(
        st["deep_args"],
        nlohmann::json::parse(R"({"ok":false,"error":"the command's arguments are nested deeper than 512 levels"})"))
        << st["deep_args"];
    EXPECT_EQ(st["bytes"]["error"],
              "invalid args `on` for command `set_alerts`: command set_alerts expected a value for key on but the "
              "IPC call used a bytes payload");
    EXPECT_EQ(st["close_to_tray"]["ok"], true);
    // Events and frames carry data as data: quotes, backslashes, </script>,
    // U+2028 and characters beyond the BMP arrive unchanged.
    EXPECT_EQ(st["echo"]["ok"], true) << st["echo"];
    EXPECT_EQ(st["event_ok"], true);
    EXPECT_EQ(st["unlistened_calls"], 0);  // an unlistened handler gets nothing
    const std::string tricky = "quote \" back \\ </script> \u2028 line\nend \u00e9\U0001F4FB";
    std::vector<int> want(tricky.begin(), tricky.end());
    for (auto& b : want) b &= 0xff;
    EXPECT_EQ(st["frame"], nlohmann::json(want));
    EXPECT_EQ(st["stale_channel"]["error"],
              "invalid args `onData` for command `selftest_echo`: expected a binary channel of this page "
              "({\"__corvaneChannel\": id})");
    EXPECT_EQ(st["popup_refused"], true);
    EXPECT_EQ(st["fetch_blocked"], true);
    // The page may read its own files (it takes its build id from the ETag).
    EXPECT_EQ(st["own_etag"], "\"" + std::string(corvane::web::ui_build()) + "\"");
    EXPECT_EQ(st["stored_runs"], 1);
    EXPECT_EQ(st["still_ours"], true);
    // A setting saved through the window's Settings form lands in the file.
    const fs::path config = dir / "config" / "corvane" / "corvane.toml";
    EXPECT_EQ(st["settings"]["path"], config.string()) << st["settings"];
    EXPECT_EQ(st["settings"]["cmd_port"], 8410) << st["settings"];
    EXPECT_NE(slurp(config).find("cmd_port = 8410"), std::string::npos) << slurp(config);
    EXPECT_NE(err().find("refused a navigation to about:blank"), std::string::npos) << err();

    std::optional<TopWindow> win;
    ASSERT_TRUE(wait_for([&] { return (win = find_window(display)).has_value(); }, 10s));
    EXPECT_EQ(win->width, 1280);
    EXPECT_EQ(win->height, 820);

    int drawn = save_screenshot(display, fs::path(CORVANE_BUILD_DIR) / "corvane-gui-window.png", 1280, 820);
    EXPECT_GT(drawn, 50) << "the page drew nothing";

    // Close-to-tray is on, but no tray host shows the icon: closing quits.
    send_close(display, win->id);
    EXPECT_EQ(wait_exit(program, 15s), 0) << err();
    expect_exit_sequence();
}

TEST_F(RealWindow, ThePageStartsTheEngineRunsTheObserverDemoAndTheExitStopsTheEngine) {
    // The stand-in engine on PATH, in a folder of the test's own.
    fs::path bin = dir / "bin";
    fs::create_directories(bin);
    fs::create_symlink(fs::path(CORVANE_STANDIN_DIR) / "corvane", bin / "corvane");
    std::ofstream(bin / "standin.script") << "out engine up\nwait-quit 0\n";
    const char* path = std::getenv("PATH");
    // With the demo the page links to it and does not start an engine by itself.
    start({"--demo"}, {"PATH=" + bin.string() + ":" + (path ? path : "/usr/bin:/bin")});
    auto st = selftest();
    ASSERT_TRUE(st.is_object());
    EXPECT_EQ(st["engine_find"]["value"], (bin / "corvane").string());
    EXPECT_EQ(st["engine_start"]["ok"], true) << st["engine_start"];
    EXPECT_EQ(st["engine_start"]["value"]["binary"], (bin / "corvane").string());
    EXPECT_EQ(st["engine_lines"], nlohmann::json::parse(R"([{"kind":"line","stream":"out","text":"engine up"}])"));
    EXPECT_EQ(st["observer_state"]["value"]["running"], true) << st["observer_state"];
    EXPECT_EQ(st["observer_state"]["value"]["binary"], "demo") << st["observer_state"];
    EXPECT_EQ(st["observer_stop"]["ok"], true);
    EXPECT_EQ(st["observer"]["runs"], nlohmann::json::array({1}));
    EXPECT_NE(std::find(st["observer"]["types"].begin(), st["observer"]["types"].end(), "spectrum"),
              st["observer"]["types"].end())
        << st["observer"];
    EXPECT_EQ(st["observer"]["exit"], nlohmann::json::parse(R"({"code":null,"type":"exit"})"));
    pid_t engine = std::stoi(slurp(bin / "pid"));
    pid_t gui = program_child(program);
    ASSERT_GT(gui, 0);
    kill(gui, SIGTERM);
    EXPECT_EQ(wait_exit(program, 15s), 0) << err();
    expect_exit_sequence();
    EXPECT_TRUE(fs::exists(bin / "got-quit")) << "the exit sequence did not send the quit line";
    EXPECT_TRUE(wait_for([&] { return kill(engine, 0) != 0; }, 10s));
}

TEST_F(RealWindow, TakesItsSizeFromTheEnvironmentAndEndsOnSigterm) {
    start({"127.0.0.1:9"}, {"CORVANE_GUI_SIZE=1024x700"});
    selftest();
    std::optional<TopWindow> win;
    ASSERT_TRUE(wait_for([&] { return (win = find_window(display)).has_value(); }, 10s));
    EXPECT_EQ(win->width, 1024);
    EXPECT_EQ(win->height, 700);
    EXPECT_NE(err().find("engine address 127.0.0.1:9"), std::string::npos) << err();
    pid_t gui = program_child(program);
    ASSERT_GT(gui, 0);
    kill(gui, SIGTERM);
    EXPECT_EQ(wait_exit(program, 15s), 0) << err();
    expect_exit_sequence();
}

}  // namespace

namespace {

TEST_F(RealWindow, KeepsThePagesStorageAcrossRuns) {
    start({});
    EXPECT_EQ(selftest()["stored_runs"], 1);
    pid_t gui = program_child(program);
    ASSERT_GT(gui, 0);
    kill(gui, SIGINT);
    ASSERT_EQ(wait_exit(program, 15s), 0) << err();
    start({});
    EXPECT_EQ(selftest()["stored_runs"], 2) << "local storage did not survive the restart";
    gui = program_child(program);
    ASSERT_GT(gui, 0);
    kill(gui, SIGHUP);
    EXPECT_EQ(wait_exit(program, 15s), 0) << err();
    expect_exit_sequence();
}

}  // namespace

namespace {

using corvane::gui::testing::FakeTrayHost;

TEST_F(RealWindow, WithATrayHostCloseHidesAndTheMenuShowsHidesAndBringsItBack) {
    start_bus();
    FakeTrayHost host(bus_address);
    ASSERT_TRUE(host.start());
    start({});
    selftest();  // it switches close-to-tray on
    ASSERT_TRUE(wait_for([&] { return err().find("tray host shows the icon") != std::string::npos; }, 10s)) << err();
    ASSERT_TRUE(host.item().has_value());
    std::optional<TopWindow> win;
    ASSERT_TRUE(wait_for([&] { return (win = find_window(display)).has_value(); }, 10s));
    ASSERT_EQ(map_state(display, win->id), "IsViewable");

    send_close(display, win->id);
    EXPECT_TRUE(wait_for([&] { return map_state(display, win->id) == "IsUnMapped"; }, 20s));
    EXPECT_EQ(wait_exit(program, 500ms), -1000) << "closing to the tray ended the program";

    ASSERT_TRUE(wait_for([&] { return host.click("Show Corvane"); }, 10s)) << host.last_error();
    EXPECT_TRUE(wait_for([&] { return map_state(display, win->id) == "IsViewable"; }, 20s));
    ASSERT_TRUE(wait_for([&] { return host.click("Hide"); }, 10s)) << host.last_error();
    EXPECT_TRUE(wait_for([&] { return map_state(display, win->id) == "IsUnMapped"; }, 20s));

    // The tray host goes away while the window is hidden: the window comes back,
    // and closing it now ends the program.
    host.stop();
    EXPECT_TRUE(wait_for([&] { return map_state(display, win->id) == "IsViewable"; }, 10s)) << err();
    send_close(display, win->id);
    EXPECT_EQ(wait_exit(program, 15s), 0) << err();
    expect_exit_sequence();
}

TEST_F(RealWindow, TrayQuitEndsTheProgramWhileTheWindowIsHidden) {
    start_bus();
    FakeTrayHost host(bus_address);
    ASSERT_TRUE(host.start());
    start({});
    selftest();
    ASSERT_TRUE(wait_for([&] { return host.item().has_value(); }, 10s));
    std::optional<TopWindow> win;
    ASSERT_TRUE(wait_for([&] { return (win = find_window(display)).has_value(); }, 10s));
    ASSERT_TRUE(wait_for([&] { return host.click("Hide"); }, 10s)) << host.last_error();
    EXPECT_TRUE(wait_for([&] { return map_state(display, win->id) == "IsUnMapped"; }, 20s));
    ASSERT_TRUE(wait_for([&] { return host.click("Quit"); }, 10s)) << host.last_error();
    EXPECT_EQ(wait_exit(program, 15s), 0) << err();
    expect_exit_sequence();
}

}  // namespace

namespace {

// CORVANE_GUI_SIZE below the minimum ends at the minimum; a value that does
// not parse leaves the context's size.
class RealWindowSize : public RealWindow {
protected:
    void check(const std::string& value, int w, int h) {
        start({}, {"CORVANE_GUI_SIZE=" + value});
        std::optional<TopWindow> win;
        ASSERT_TRUE(wait_for([&] { return (win = find_window(display)).has_value(); }, 40s))
            << err() << run_capture("xwininfo -display " + display + " -root -tree");
        // The window settles once it is mapped.
        wait_for([&] { return (win = find_window(display)) && win->width == w && win->height == h; }, 20s);
        EXPECT_EQ(win->width, w) << value;
        EXPECT_EQ(win->height, h) << value;
    }
};

TEST_F(RealWindowSize, ASizeBelowTheMinimumGivesTheMinimum) { check("300x300", 400, 520); }
TEST_F(RealWindowSize, AnUpperCaseXLeavesTheDefaultSize) { check("1024X700", 1280, 820); }

}  // namespace

namespace {

// Milliseconds since 1970 of a log line's stamp ("2026-01-02T03:04:05.678Z ...").
std::optional<int64_t> stamp_ms(const std::string& log, const std::string& message) {
    auto at = log.find(message);
    if (at == std::string::npos) return std::nullopt;
    auto start = log.rfind('\n', at);
    start = start == std::string::npos ? 0 : start + 1;
    std::tm tm{};
    int millis = 0;
    if (std::sscanf(log.c_str() + start, "%4d-%2d-%2dT%2d:%2d:%2d.%3dZ", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                    &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &millis) != 7)
        return std::nullopt;
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    return static_cast<int64_t>(timegm(&tm)) * 1000 + millis;
}

int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The program as `make demo` starts it, followed step by step with a
// screenshot each: the window, the demo's status on the Monitor, the observer
// demo, a saved configuration read back, a push-to-talk keyed through a
// command, and the close whose exit sequence releases that push-to-talk and
// sends the stand-in engine its quit line.
TEST_F(RealWindow, TheDemoAsAnOperatorMeetsItFromStartToExit) {
    // A rigctld that keys nothing: it answers and stamps every line it gets.
    // It is slow to confirm the key: that answer waits for the exit sequence
    // to begin (at most 1.5 s, within the 2 s the client waits for it), so
    // the push-to-talk is still held when the release comes, however slowly
    // a loaded machine gets there; the command's own second of hold follows.
    auto exit_begun = [&] { return err().find("exit: release every push-to-talk") != std::string::npos; };
    std::mutex mu;
    std::vector<std::pair<std::string, int64_t>> heard;
    corvane::audio::testing::LineServer rig([&](const std::string& line, int) {
        {
            std::lock_guard lock(mu);
            heard.emplace_back(line, now_ms());
        }
        if (line == "f") return corvane::audio::testing::answer("145000000\n");
        if (line == "t") return corvane::audio::testing::answer("0\n");
        if (line == "T 1") {
            auto end = std::chrono::steady_clock::now() + 1500ms;
            while (std::chrono::steady_clock::now() < end && !exit_begun()) std::this_thread::sleep_for(5ms);
            return corvane::audio::testing::answer("RPRT 0\n");
        }
        if (line == "T 0") return corvane::audio::testing::answer("RPRT 0\n");
        return corvane::audio::testing::answer("RPRT -11\n");
    });
    auto heard_at = [&](const std::string& line) -> std::optional<int64_t> {
        std::lock_guard lock(mu);
        for (const auto& [l, t] : heard)
            if (l == line) return t;
        return std::nullopt;
    };
    fs::path bin = dir / "bin", acks = dir / "acks";
    fs::create_directories(bin);
    fs::create_directories(acks);
    fs::create_symlink(fs::path(CORVANE_STANDIN_DIR) / "corvane", bin / "corvane");
    std::ofstream(bin / "standin.script") << "out engine up\nwait-quit 0\n";
    const char* path = std::getenv("PATH");
    start({"--demo"}, {"PATH=" + bin.string() + ":" + (path ? path : "/usr/bin:/bin"),
                       "CORVANE_GUI_SELFTEST_ACKS=" + acks.string()});
    const fs::path shots = fs::path(CORVANE_BUILD_DIR) / "desktop-tour";
    fs::create_directories(shots);

    std::optional<TopWindow> win;
    ASSERT_TRUE(wait_for([&] { return (win = find_window(display)).has_value(); }, 40s)) << err();
    // Each step of the page's probe waits for its screenshot.
    int shot = 0;
    auto step = [&](const std::string& name, const std::string& answer = "") {
        bool seen = wait_for([&] { return out().find("selftest-step: " + name + "\n") != std::string::npos; }, 40s);
        ASSERT_TRUE(seen) << "no step " << name << "\n" << out() << err();
        char prefix[16];
        std::snprintf(prefix, sizeof prefix, "%02d-", ++shot);
        EXPECT_GT(save_screenshot(display, shots / (prefix + name + ".png"), win->width, win->height), 50)
            << "the window shows nothing at " << name;
        std::ofstream(acks / name) << answer;
    };
    step("monitor");
    step("observer");
    step("settings");
    step("ptt", rig.addr());
    auto st = selftest();
    ASSERT_TRUE(st.is_object());

    // The demo's status reached the Monitor.
    EXPECT_EQ(st["monitor"]["shown"], true) << st["monitor"];
    EXPECT_EQ(st["monitor"]["badge"], "LISTENING") << st["monitor"];
    EXPECT_EQ(st["monitor"]["peer"], "No link") << st["monitor"];
    EXPECT_EQ(st["monitor"]["mode"], "HF modem · 2300 Hz") << st["monitor"];
    EXPECT_EQ(st["monitor"]["calls"], "N0CALL  N0CALL-1") << st["monitor"];
    for (const auto& s : st["steps"]) EXPECT_EQ(s["ok"], true) << st["steps"];
    // The observer demo ran and ended; the engine stand-in started and spoke.
    EXPECT_EQ(st["observer_state"]["value"]["binary"], "demo") << st["observer_state"];
    EXPECT_NE(std::find(st["observer"]["types"].begin(), st["observer"]["types"].end(), "spectrum"),
              st["observer"]["types"].end())
        << st["observer"];
    EXPECT_EQ(st["engine_lines"], nlohmann::json::parse(R"([{"kind":"line","stream":"out","text":"engine up"}])"));
    // The configuration saved through the form reads back.
    const fs::path config = dir / "config" / "corvane" / "corvane.toml";
    EXPECT_EQ(st["settings"]["cmd_port"], 8410) << st["settings"];
    EXPECT_NE(slurp(config).find("cmd_port = 8410"), std::string::npos) << slurp(config);

    // The push-to-talk is being keyed (the rig holds its answer, then the
    // command holds the key for a second); the window closes meanwhile.
    ASSERT_TRUE(wait_for([&] { return heard_at("T 1").has_value(); }, 20s)) << err();
    ASSERT_TRUE(save_screenshot(display, shots / "05-keyed.png", win->width, win->height) > 50);
    send_close(display, win->id);
    EXPECT_EQ(wait_exit(program, 20s), 0) << err();
    save_screenshot(display, shots / "06-closed.png", 1600, 1000);
    expect_exit_sequence();
    EXPECT_TRUE(fs::exists(bin / "got-quit")) << "the exit sequence did not send the quit line";

    // "T 0" came from the exit sequence's first step, not from the command's
    // own end of its second.
    auto released = heard_at("T 0");
    ASSERT_TRUE(released.has_value()) << "the push-to-talk was left keyed\n" << err();
    auto step_start = stamp_ms(err(), "exit: release every push-to-talk");
    auto step_end = stamp_ms(err(), "exit: stop the test tone");
    ASSERT_TRUE(step_start && step_end) << err();
    EXPECT_GE(*released, *step_start - 1) << err();
    EXPECT_LE(*released, *step_end + 1) << err();
}

}  // namespace
