// The device list and push-to-talk test commands from outside, through the
// headless command runner: `corvane-cmd NAME '{json}'` prints one NDJSON
// reply line and leaves with 0 (answered) or 1 (rejected).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <regex>
#include <string>
#include <thread>

#include "corvane/audio/ports/hid_devices.hpp"
#include "corvane/host/webapi_devices.hpp"
#include "rigctld_ptt_peers.hpp"

// POSIX leaves this declaration to the program. It is passed to `posix_spawn`, so the child runs
// with this process's environment.
extern char** environ;

namespace corvane::gui {
namespace {

using namespace std::chrono_literals;

// NOLINTNEXTLINE(bugprone-exception-escape): the json member's implicit constructor, which nothing calls noexcept
struct Run {
    // Stays -1 when the pipe or the spawn failed, when the command was killed at the deadline or
    // when a signal ended it. An exit status lies in 0 to 255, so -1 cannot be mistaken for one.
    int exit_code = -1;
    // Null until a line with a "reply" key is found, and `contains` on null is false, so callers
    // can test it without a check first.
    nlohmann::json reply;  // the reply line, parsed
};

// Runs one command, reading its output until it ends, at most `limit`.
Run run_cmd(const std::string& name, const std::string& args, std::chrono::milliseconds limit = 30s) {
    int out[2];
    // Close-on-exec keeps both pipe ends out of the command. It gets only the copy that `adddup2`
    // puts at descriptor 1, which does not carry the flag.
    if (pipe2(out, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    const char* argv[] = {CORVANE_CMD_EXE, name.c_str(), args.c_str(), nullptr};
    pid_t pid = -1;
    int rc = posix_spawn(&pid, CORVANE_CMD_EXE, &fa, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&fa);
    // The parent must drop its write end, even after a failed spawn. While it is open, `read`
    // cannot report the end of the output and the loop below would run to the deadline.
    close(out[1]);
    Run run;
    if (rc != 0) {
        close(out[0]);
        return run;
    }
    std::string text;
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Worked out anew on each pass, so `limit` bounds the whole run and not each single read.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char buf[4096];
        ssize_t n = read(out[0], buf, sizeof buf);
        // 0 is the end of the output and -1 an error; both end the reading.
        if (n <= 0) break;
        text.append(buf, static_cast<size_t>(n));
    }
    close(out[0]);
    // Its output ends as the process leaves; the exit itself may come a moment later.
    int status = 0;
    // Polls instead of blocking, so a command that closed its output but hangs is still bounded.
    // At the deadline it is killed and then waited for, which leaves no zombie; `run` goes back
    // with -1 and no reply.
    while (waitpid(pid, &status, WNOHANG) != pid) {
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return run;
        }
        std::this_thread::sleep_for(10ms);
    }
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Takes the output line by line; a last line without a newline counts too. Parsing is told not
    // to throw, so a line that is not JSON gives a discarded value that `is_object` turns away.
    // With several reply lines the last one stays.
    for (size_t start = 0; start < text.size();) {
        auto nl = text.find('\n', start);
        auto line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        start = nl == std::string::npos ? text.size() : nl + 1;
        auto j = nlohmann::json::parse(line, nullptr, false);
        if (j.is_object() && j.contains("reply")) run.reply = j;
    }
    return run;
}

TEST(CmdDevices, ListsAnswerTheSystemsDevices) {
    // The expected list comes from the same library calls made in this process, so the test holds
    // on a machine with no devices as well as on one with many. Dumping and parsing again gives
    // values that compare like the parsed reply.
    auto hid = nlohmann::json::array();
    for (const auto& e : audio::list_hid_devices())
        hid.push_back(nlohmann::json::parse(audio::hid_device_json(e).dump()));
    struct Case {
        const char* name;
        nlohmann::json answer;
    };
    const Case cases[] = {
        {"list_serial", nlohmann::json(host::webapi::list_serial_names())},
        {"list_hid", hid},
    };
    for (const auto& c : cases) {
        auto r = run_cmd(c.name, "{}");
        EXPECT_EQ(r.exit_code, 0) << c.name;
        // The whole object is compared, so an additional key in the reply fails the test too.
        EXPECT_EQ(r.reply, (nlohmann::json{{"reply", 1}, {"ok", c.answer}})) << c.name;
    }
}

TEST(CmdDevices, TestsAnswerTheirExactTextsAndErrors) {
    audio::testing::RigctldPeer peer;
    ASSERT_TRUE(peer.ready()) << "rigctld did not start";
    std::string refused;
    {
        // Port 0 lets the system pick a free port. The listener closes at the end of this block,
        // so its address then names a port where nothing listens and a connection is refused.
        auto l = TcpListener::bind(*SocketAddr::parse("127.0.0.1:0"));
        refused = l->local_addr()->to_string();
    }
    // Never accepts: the kernel completes the connection, nothing ever answers.
    auto silent_listener = TcpListener::bind(*SocketAddr::parse("127.0.0.1:0"));
    ASSERT_TRUE(silent_listener.ok()) << silent_listener.error();
    const std::string silent = silent_listener->local_addr()->to_string();
    struct Case {
        std::string name;
        std::string args;
        bool ok;
        std::string text;  // regular expression
    };
    // The addresses go into the expressions unescaped; their dots match any character, a dot
    // included. Parentheses in the expected texts are escaped, or they would form a group and not
    // match themselves.
    const Case cases[] = {
        {"test_rigctld", R"({"addr":")" + peer.addr() + R"(","key":true})", true,
         R"(rigctld answered: frequency 145000000 Hz, round trip \d+\.\d ms; keyed for 1 s)"},
        {"test_rigctld", R"({"addr":")" + refused + R"(","key":false})", false,
         refused + R"(: Connection refused \(os error 111\))"},
        {"test_rigctld", R"({"addr":")" + silent + R"(","key":true})", false, silent + ": no answer within 2 s"},
        {"test_serial", R"({"port":"usb:1a86:7523","line":"dtr","invert":false})", false,
         "usb:1a86:7523: USB devices by usb:VVVV:PPPP are not reachable on this platform"},
        {"test_serial", R"({"port":"/nonexistent/ttyUSB9","line":"dtr","invert":false})", false,
         R"(/nonexistent/ttyUSB9: No such file or directory \(os error 2\))"},
        {"test_cm108", R"({"device":"","gpio":9,"key":true})", false, R"(GPIO 9 \(1-8\))"},
        {"test_cm108", R"({"device":"","gpio":300,"key":true})", false,
         "invalid args `gpio` for command `test_cm108`: .*"},
    };
    for (const auto& c : cases) {
        audio::testing::RigctldPeer::settle();
        auto r = run_cmd(c.name, c.args);
        EXPECT_EQ(r.exit_code, c.ok ? 0 : 1) << c.name << " " << c.args;
        const char* key = c.ok ? "ok" : "err";
        // Stops here when the key is absent, as the next line would throw while turning a null
        // into a string.
        ASSERT_TRUE(r.reply.contains(key)) << c.name << " " << c.args << ": " << r.reply.dump();
        EXPECT_TRUE(std::regex_match(r.reply[key].get<std::string>(), std::regex(c.text))) << r.reply.dump();
    }
    peer.settle();
    // Asks over a connection of its own for the keying state with rigctld's `t`, where "0" means
    // not keyed. The first case keyed the rig, so this shows that the command released it again.
    auto probe = audio::RigctldPtt::open(peer.addr(), 0, 0);
    ASSERT_TRUE(probe.ok());
    EXPECT_EQ(*(*probe)->request("t", true), "0") << "the test left the rig keyed";
}

}  // namespace
}  // namespace corvane::gui
