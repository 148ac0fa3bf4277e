// The engine commands from outside, through corvane-cmd, with the stand-in
// engine as a real child of it.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "corvane/socket.hpp"
#include "corvane/testing/touch.hpp"
#include "corvane/web/buf_reader.hpp"
#include "corvane/web/ws_handshake.hpp"
#include "proc_fixture.hpp"

namespace corvane::gui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using testing::CmdRunner;
using testing::StandinDir;
using testing::wait_until;

json start_args(const StandinDir& d, std::uint16_t port = 8320, const std::string& config = "") {
    return json{{"binary", d.exe.string()}, {"config", config}, {"statusPort", port}};
}

TEST(EngineCmd, RelaysEveryLineAndOneExitThenReportsItStopped) {
    // Each script waits for the go-ahead given once the start has answered:
    // an engine gone before the start's own answer is released by it, and
    // then no exit event is sent.
    StandinDir d("corvane",
                 "wait-file go\n"
                 "out crlf line\\r\n"
                 "out two cr\\r\\r\n"
                 "err on stderr\n"
                 "raw-out no line end\n"
                 "exit 3\n");
    CmdRunner cmd;
    int n = cmd.send("engine_start", start_args(d, 0));
    // The answer's keys in their fixed order; the engine may be released by then.
    std::string raw = cmd.raw_ok(n);
    corvane::testing::touch(d.dir / "go");
    EXPECT_TRUE(raw.rfind(R"({"running":)", 0) == 0 && raw.find(R"(,"pid":)") != std::string::npos &&
                raw.find(R"(,"binary":")" + d.exe.string() + R"(","status_port":0})") != std::string::npos)
        << raw;
    std::vector<json> lines, exits;
    auto count = [&](const char* stream, const char* text) {
        return std::count(lines.begin(), lines.end(), json{{"kind", "line"}, {"stream", stream}, {"text", text}});
    };
    // The exit may overtake the last lines (separate threads): wait for all of them.
    EXPECT_TRUE(wait_until([&] {
        lines.clear();
        exits.clear();
        for (auto& e : cmd.events("engine-msg")) (e["kind"] == "line" ? lines : exits).push_back(e);
        return !exits.empty() && lines.size() >= 4;
    }));
    EXPECT_EQ(exits, (std::vector<json>{json{{"code", 3}, {"kind", "exit"}}}));
    EXPECT_EQ(count("out", "crlf line"), 1);
    EXPECT_EQ(count("out", "two cr\r"), 1);
    EXPECT_EQ(count("err", "on stderr"), 1);
    EXPECT_EQ(count("out", "no line end"), 1);
    EXPECT_EQ(d.args(), json::parse(R"(["--status-port","0","--stdin-quit"])"));
    EXPECT_EQ(cmd.raw_ok(cmd.send("engine_state")),
              R"({"running":false,"pid":null,"binary":")" + d.exe.string() + R"(","status_port":0})");
    EXPECT_EQ(cmd.finish(), 0);
    EXPECT_TRUE(cmd.bad_lines().empty());
}

TEST(EngineCmd, PassesTheConfigurationOnlyWhenTheFileExists) {
    StandinDir d("corvane", "exit 0\n");
    std::string config = (d.dir / "corvane.toml").string();
    struct Case {
        std::string config;
        bool create;
        json args;
    } cases[] = {
        {"  " + config + " ", true, json{"--config", config, "--status-port", "8320", "--stdin-quit"}},
        {config + ".missing", false, json{"--status-port", "8320", "--stdin-quit"}},
        {"", false, json{"--status-port", "8320", "--stdin-quit"}},
    };
    CmdRunner cmd;
    for (const auto& c : cases) {
        if (c.create) std::ofstream(config) << "";
        std::filesystem::remove(d.dir / "args.json");
        cmd.ok("engine_start", start_args(d, 8320, c.config));
        ASSERT_TRUE(wait_until([&] { return d.has("args.json") && !d.file("args.json").empty(); }));
        ASSERT_TRUE(wait_until([&] { return !cmd.ok("engine_state")["running"].get<bool>(); }));
        EXPECT_EQ(d.args(), c.args) << c.config;
    }
}

TEST(EngineCmd, StopWritesQuitAndSendsNoExitEvent) {
    StandinDir d("corvane", "out up\nwait-quit 0\n");
    CmdRunner cmd;
    auto status = cmd.ok("engine_start", start_args(d));
    EXPECT_TRUE(status["running"].get<bool>());
    pid_t pid = status["pid"].get<pid_t>();
    EXPECT_TRUE(cmd.wait_event("engine-msg", [](const json& p) { return p.value("text", "") == "up"; }));
    EXPECT_EQ(cmd.err("engine_start", start_args(d)), "the engine is already running");
    EXPECT_TRUE(cmd.ok("engine_stop").is_null());
    EXPECT_TRUE(d.has("got-quit"));
    EXPECT_TRUE(testing::process_gone(pid));
    EXPECT_TRUE(cmd.ok("engine_stop").is_null());  // nothing left to stop
    // Longer than the watcher's period: still no exit event.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    for (auto& e : cmd.events("engine-msg")) EXPECT_NE(e["kind"], "exit") << e.dump();
    EXPECT_EQ(cmd.finish(), 0);
}

TEST(EngineCmd, AnEngineThatIgnoresQuitIsEndedWithEverythingItStarted) {
    StandinDir d("corvane", "helper\nout ready\nignore-quit\n");
    CmdRunner cmd;
    pid_t pid = cmd.ok("engine_start", start_args(d))["pid"].get<pid_t>();
    ASSERT_TRUE(cmd.wait_event("engine-msg", [](const json& p) { return p.value("text", "") == "ready"; }));
    pid_t helper = std::stoi(d.file("helper.pid"));
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(cmd.ok("engine_stop").is_null());
    auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(took, std::chrono::milliseconds(2900));
    EXPECT_TRUE(testing::process_gone(pid));
    EXPECT_TRUE(wait_until([&] { return testing::process_gone(helper); }));
    EXPECT_EQ(cmd.finish(), 0);
}

// The descriptors corvane-cmd holds, and its threads named for the engine's
// output readers.
size_t open_fds(pid_t pid) {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) (void)e, ++n;
    return n;
}
size_t reader_threads(pid_t pid) {
    size_t n = 0;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        std::string name = testing::slurp(task.path() / "comm");
        if (name.rfind("corvane-eng-out", 0) == 0 || name.rfind("corvane-eng-err", 0) == 0) ++n;
    }
    return n;
}

// An engine that quits when asked but leaves a helper in its group holding
// its output: the helper ends with it, and with the helper the runner's two
// readers and its pipe ends, cycle after cycle.
TEST(EngineCmd, AHelperLeftByAnEngineThatQuitsEndsWithItAndNothingOfItStays) {
    StandinDir d("corvane", "helper-keep\nout ready\nwait-quit 0\n");
    CmdRunner cmd;
    const pid_t runner = cmd.process().pid();
    (void)cmd.ok("engine_state");  // the worker pool is up before the count
    const size_t fds_before = open_fds(runner);
    for (int cycle = 0; cycle < 3; ++cycle) {
        SCOPED_TRACE(cycle);
        (void)cmd.ok("engine_start", start_args(d));
        ASSERT_TRUE(cmd.wait_event("engine-msg", [](const json& p) { return p.value("text", "") == "ready"; }));
        pid_t helper = std::stoi(d.file("helper.pid"));
        EXPECT_TRUE(cmd.ok("engine_stop").is_null());
        EXPECT_TRUE(d.has("got-quit"));
        EXPECT_TRUE(wait_until([&] { return testing::process_ended(helper); })) << "the helper outlived the engine";
        EXPECT_TRUE(wait_until([&] { return reader_threads(runner) == 0 && open_fds(runner) == fds_before; }))
            << reader_threads(runner) << " readers, " << open_fds(runner) << " descriptors (" << fds_before
            << " before)";
        fs::remove(d.dir / "got-quit");
        cmd.reply(cmd.send("engine_state"));
    }
    EXPECT_EQ(cmd.finish(), 0);
}

TEST(EngineCmd, CrashesAndBadOutputAreReportedAndTheEngineLives) {
    struct Case {
        const char* script;
        int code;
        std::vector<json> must;      // lines that arrive
        std::vector<json> must_not;  // lines that do not
    } cases[] = {
        {"wait-file go\nout before\ncrash\n", -11, {json{{"kind", "line"}, {"stream", "out"}, {"text", "before"}}}, {}},
        // After a line that is not UTF-8 the err reader relays nothing more but
        // drains the pipe, so the engine writing on is not killed (code 0, not SIGPIPE).
        {"wait-file go\nerr ok\nerr bad \\xff\\xfe\nchatter 300\nerr after\nout still here\nexit 0\n",
         0,
         {json{{"kind", "line"}, {"stream", "err"}, {"text", "ok"}},
          json{{"kind", "line"}, {"stream", "out"}, {"text", "still here"}}},
         {json{{"kind", "line"}, {"stream", "err"}, {"text", "after"}}}},
    };
    for (const auto& c : cases) {
        StandinDir d("corvane", c.script);
        CmdRunner cmd;
        cmd.ok("engine_start", start_args(d));
        corvane::testing::touch(d.dir / "go");
        EXPECT_TRUE(cmd.wait_event("engine-msg", [](const json& p) { return p["kind"] == "exit"; }))
            << c.script << cmd.log();
        auto events = cmd.events("engine-msg");
        // The exit can overtake the last lines: the readers and the watcher are separate threads.
        EXPECT_EQ(std::count(events.begin(), events.end(), json{{"code", c.code}, {"kind", "exit"}}), 1) << c.script;
        for (const auto& m : c.must) EXPECT_EQ(std::count(events.begin(), events.end(), m), 1) << m.dump();
        for (const auto& m : c.must_not) EXPECT_EQ(std::count(events.begin(), events.end(), m), 0) << m.dump();
        EXPECT_EQ(cmd.finish(), 0);
    }
}

TEST(EngineCmd, StartRefusals) {
    StandinDir d("corvane", "exit 0\n");
    std::ofstream(d.dir / "not-exec") << "#!/bin/sh\n";
    std::string missing = (d.dir / "missing").string();
    struct Case {
        json args;
        std::string err;
    } cases[] = {
        {json{{"binary", "  " + missing + " "}, {"config", ""}, {"statusPort", 1}}, "  " + missing + " : not found"},
        {json{{"binary", " "}, {"config", ""}, {"statusPort", 1}},
         "corvane not found next to this program or on PATH; set its path in Settings"},
        {json{{"binary", (d.dir / "not-exec").string()}, {"config", ""}, {"statusPort", 1}},
         (d.dir / "not-exec").string() + ": Permission denied (os error 13)"},
        {json{{"binary", ""}, {"config", ""}}, "invalid args `statusPort` for command `engine_start`: "},
        {json{{"binary", ""}, {"config", ""}, {"statusPort", 70000}},
         "invalid args `statusPort` for command `engine_start`: "},
    };
    // An empty PATH: the plain build has no engine beside corvane-cmd.
    CmdRunner cmd({"PATH="});
    for (const auto& c : cases) {
        auto e = cmd.err("engine_start", c.args);
        EXPECT_EQ(e.substr(0, c.err.size()), c.err);
    }
    EXPECT_EQ(cmd.ok("engine_state")["binary"], "");  // nothing started, nothing kept
}

TEST(EngineCmd, FindLooksAtTheConfiguredPathThenPath) {
    StandinDir d("corvane", "");
    CmdRunner cmd({"PATH=/nonexistent:relative::" + d.dir.string()});
    EXPECT_EQ(cmd.ok("engine_find", {{"binary", ""}}), d.exe.string());
    EXPECT_EQ(cmd.ok("engine_find", {{"binary", d.dir.string()}}), d.exe.string());  // a folder counts as empty
    EXPECT_EQ(cmd.ok("engine_find", {{"binary", " " + d.exe.string()}}), d.exe.string());
    EXPECT_EQ(cmd.ok("observer_find", {{"binary", ""}}), "");
    // Found through PATH, the engine starts from there.
    EXPECT_EQ(cmd.ok("engine_start", {{"binary", ""}, {"config", ""}, {"statusPort", 9}})["binary"], d.exe.string());
    EXPECT_EQ(cmd.finish(), 0);
    EXPECT_TRUE(d.has("got-quit"));  // the end of input stopped it with the quit line
}

// A folder named with a byte that is not UTF-8 (Latin-1 é): every answer that
// carries the path carries its display form, and none of them is refused.
TEST(EngineCmd, APathThatIsNotUtf8IsAnsweredInItsDisplayForm) {
    StandinDir d("corvane", "");
    const fs::path odd = d.dir / "caf\xe9";
    fs::create_directory(odd);
    for (const char* name : {"corvane", "corvane-observer"})
        fs::create_symlink(fs::path(CORVANE_STANDIN_DIR) / name, odd / name);
    std::ofstream(odd / "standin.script") << "wait-quit 0\n";
    const std::string shown = d.dir.string() + "/caf\xEF\xBF\xBD";  // U+FFFD in the byte's place

    CmdRunner cmd({"PATH=" + odd.string()});
    EXPECT_EQ(cmd.ok("engine_find", {{"binary", ""}}), shown + "/corvane");
    EXPECT_EQ(cmd.ok("observer_find", {{"binary", ""}}), shown + "/corvane-observer");
    auto started = cmd.ok("engine_start", {{"binary", ""}, {"config", ""}, {"statusPort", 9}});
    EXPECT_EQ(started["running"], true);
    EXPECT_EQ(started["binary"], shown + "/corvane");
    auto state = cmd.ok("engine_state");
    EXPECT_EQ(state["running"], true);
    EXPECT_EQ(state["binary"], shown + "/corvane");
    auto observing = cmd.ok("observer_start", {{"opts", {{"source", "device"}, {"binary", ""}}}});
    EXPECT_EQ(observing["binary"], shown + "/corvane-observer");
    EXPECT_EQ(cmd.ok("observer_state")["binary"], shown + "/corvane-observer");
    EXPECT_TRUE(cmd.ok("observer_stop").is_null());
    EXPECT_TRUE(cmd.ok("rx_audio_stop").is_null());
    EXPECT_TRUE(cmd.ok("engine_stop").is_null());
    EXPECT_TRUE(fs::exists(odd / "got-quit"));
    EXPECT_EQ(cmd.finish(), 0);
    EXPECT_TRUE(cmd.bad_lines().empty());
}

// An engine that links and then never reads: what is sent to it fills the
// socket's buffers and stays there.
class DeafEngine {
public:
    DeafEngine() {
        listener_ = std::move(TcpListener::bind(*SocketAddr::parse("127.0.0.1:0"))).value();
        addr_ = listener_.local_addr()->to_string();
        thread_ = std::thread([this] {
            auto accepted = listener_.accept();  // only one: a link made again finds no answer
            if (!accepted.ok()) return;
            Socket out = std::move(accepted->first);
            (void)out.set_read_timeout(5s);
            web::BufReader in(std::make_unique<Socket>(std::move(out.try_clone()).value()));
            std::string head, line;
            while (in.read_until('\n', line, 8192).ok() && line != "\r\n" && !line.empty()) {
                head += line;
                line.clear();
            }
            auto at = head.find("Sec-WebSocket-Key: ");
            if (at == std::string::npos) return;
            std::string key = head.substr(at + 19, head.find("\r\n", at) - at - 19);
            (void)out.write_all(
                "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                "Sec-WebSocket-Accept: " +
                web::ws_accept_key(key) + "\r\n\r\n");
            std::unique_lock lock(mu_);
            cv_.wait(lock, [&] { return done_; });
        });
    }
    ~DeafEngine() {
        {
            std::lock_guard lock(mu_);
            done_ = true;
        }
        cv_.notify_all();
        (void)listener_.socket().shutdown();
        thread_.join();
    }
    const std::string& addr() const { return addr_; }

private:
    TcpListener listener_;
    std::string addr_;
    std::mutex mu_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread thread_;
};

TEST(EngineCmd, AnEngineThatStopsReadingHoldsTheDispatchNoLongerThanOneFrameLimit) {
    DeafEngine engine;
    CmdRunner cmd;
    EXPECT_EQ(cmd.ok("connect", {{"addr", engine.addr()}}), engine.addr());
    ASSERT_TRUE(cmd.wait_event("status-msg", [](const json& m) { return m.value("up", false); }));
    const json frame{{"msg", {{"cmd", "host"}, {"line", std::string(1000000, 'x')}}}};
    std::string failure;
    for (int i = 0; i < 64 && failure.empty(); ++i) {
        int sent = cmd.send("engine_cmd", frame);
        // Queued behind the frame while it is being written.
        int hints = cmd.send("ui_hints");
        auto t0 = std::chrono::steady_clock::now();
        auto answered = cmd.reply(hints, 15s);
        EXPECT_LT(std::chrono::steady_clock::now() - t0, 2500ms) << "frame " << i;
        ASSERT_TRUE(answered.contains("ok")) << answered.dump();
        auto r = cmd.reply(sent);
        if (r.contains("err")) failure = r["err"].get<std::string>();
    }
    EXPECT_EQ(failure, engine.addr() + ": the send did not finish within 2 s");
    // The half-written frame cut the link; what follows is answered at once.
    EXPECT_EQ(cmd.err("engine_cmd", frame), "not connected to corvane");
    EXPECT_EQ(cmd.finish(), 0);
}

TEST(EngineCmd, OneCommandFromTheCommandLine) {
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string reply;
    } cases[] = {
        {{"engine_state"}, 0, R"({"reply":1,"ok":{"running":false,"pid":null,"binary":"","status_port":0}})"},
        {{"engine_find", R"({"binary":""})"}, 0, R"({"reply":1,"ok":""})"},
        {{"engine_stop", "{}"}, 0, R"({"reply":1,"ok":null})"},
        {{"no_such_command"}, 1, R"({"reply":1,"err":"command no_such_command not found"})"},
        {{"engine_find", "{not json"}, 1, ""},
    };
    for (const auto& c : cases) {
        CmdRunner cmd({"PATH="}, c.args);
        auto r = cmd.reply(1);
        if (!c.reply.empty()) EXPECT_EQ(r.dump(), json::parse(c.reply).dump());
        else EXPECT_TRUE(r.contains("err")) << r.dump();
        EXPECT_EQ(cmd.process().wait_for(testing::kWait), c.code) << c.args[0];
    }
}

TEST(EngineCmd, TheExitSequenceEndsAHungEngineOnSignal) {
    StandinDir d("corvane", "ignore-quit\n");
    CmdRunner cmd;
    pid_t pid = cmd.ok("engine_start", start_args(d))["pid"].get<pid_t>();
    ::kill(cmd.process().pid(), SIGTERM);
    EXPECT_EQ(cmd.process().wait_for(testing::kWait), 0);
    EXPECT_TRUE(wait_until([&] { return testing::process_gone(pid); }));
}

}  // namespace
}  // namespace corvane::gui
