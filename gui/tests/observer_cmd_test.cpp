// The observer commands through corvane-cmd: the demo, a stand-in observer
// child with its own feed, and a stand-in observer reached as a remote one.
#include <gtest/gtest.h>

#include "corvane/gui/observer_proc.hpp"
#include "corvane/testing/touch.hpp"
#include "proc_fixture.hpp"

namespace corvane::gui {
namespace {

using nlohmann::json;
using testing::CmdRunner;
using testing::StandinDir;
using testing::wait_until;

// Every message of run `run`, in order, and whether its exit message came.
struct RunLog {
    // Holds everything but the exit message, which is kept apart in `exit`.
    std::vector<json> msgs;
    // Sizes as delivered, so an exit message is counted here.
    std::vector<size_t> batch_sizes;
    std::optional<json> exit;
};
// Builds the log anew from the events received so far, so a test can call it repeatedly while it
// waits for more.
RunLog run_log(CmdRunner& cmd, std::uint64_t run) {
    RunLog log;
    for (auto& p : cmd.events("observer-msg")) {
        if (p["run"] != run) continue;
        log.batch_sizes.push_back(p["msgs"].size());
        for (auto& m : p["msgs"]) {
            // A feed line may be any JSON value, such as 5 or [1,2], and value() throws on
            // anything but an object, so the type is checked first.
            if (m.is_object() && m.value("type", "") == "exit") log.exit = m;
            else log.msgs.push_back(m);
        }
    }
    return log;
}
// Waits for an event of this run whose last message is the exit; an exit with further messages
// behind it in the same event would not count.
bool run_ended(CmdRunner& cmd, std::uint64_t run) {
    return cmd.wait_event("observer-msg", [run](const json& p) {
        return p["run"] == run && p["msgs"].back().is_object() && p["msgs"].back().value("type", "") == "exit";
    });
}
json stderr_msg(const std::string& text) { return json{{"text", text}, {"type", "stderr"}}; }

TEST(ObserverCmd, DemoRunStartsStopsAndEndsWithAnExitWithoutCode) {
    CmdRunner cmd;
    // The raw text is compared, which pins the order of the keys as well as their values.
    EXPECT_EQ(cmd.raw_ok(cmd.send("observer_start", {{"opts", {{"source", "demo"}}}})),
              R"({"running":true,"run":1,"binary":"demo","args":["--demo"]})");
    EXPECT_EQ(cmd.err("observer_start", {{"opts", {{"source", "demo"}}}}), "the observer is already running");
    // Progress shows that the demo is really producing messages before it is stopped.
    EXPECT_TRUE(cmd.wait_event("observer-msg", [](const json& p) {
        for (auto& m : p["msgs"])
            if (m.value("type", "") == "progress") return true;
        return false;
    }));
    EXPECT_TRUE(cmd.ok("observer_stop").is_null());
    ASSERT_TRUE(run_ended(cmd, 1));
    auto log = run_log(cmd, 1);
    // A demo or remote run ends with a null code, while a run with a child process reports that
    // child's number.
    EXPECT_EQ(log.exit, (json{{"code", nullptr}, {"type", "exit"}}));
    EXPECT_EQ(log.msgs.at(0)["type"], "spectrum");
    EXPECT_EQ(log.msgs.at(0)["t"], 0.1);
    // One event carries at most 400 messages, so a fast source is split over several events.
    for (auto n : log.batch_sizes) EXPECT_LE(n, 400u);
    EXPECT_EQ(cmd.ok("observer_state")["running"], false);
    // Stopping when nothing runs is no error and answers null as well.
    EXPECT_TRUE(cmd.ok("observer_stop").is_null());
    EXPECT_EQ(cmd.finish(), 0);
}

TEST(ObserverCmd, AChildWithoutAFeedShowsItsStderrThenItsExitCode) {
    // The child goes on once the start has answered (see the engine's commands).
    StandinDir d("corvane-observer", "wait-file go\nout not shown\nerr first\nerr second\nexit 4\n");
    CmdRunner cmd;
    json opts = {{"source", "device"}, {"binary", d.exe.string()}};
    auto st = cmd.ok("observer_start", {{"opts", opts}});
    corvane::testing::touch(d.dir / "go");
    EXPECT_EQ(st["binary"], d.exe.string());
    // The arguments are checked at three points: what the start reports, what observer_args works
    // out for the same options, and below, what the child was really given.
    EXPECT_EQ(st["args"], cmd.ok("observer_args", {{"opts", opts}}));
    ASSERT_TRUE(run_ended(cmd, 1));
    auto log = run_log(cmd, 1);
    // Only standard error is passed on, one message for each line in order; the line written to
    // standard output does not appear.
    EXPECT_EQ(log.msgs, (std::vector<json>{stderr_msg("first"), stderr_msg("second")}));
    EXPECT_EQ(log.exit, (json{{"code", 4}, {"type", "exit"}}));
    EXPECT_EQ(d.args(), st["args"]);
    EXPECT_EQ(cmd.finish(), 0);
}

TEST(ObserverCmd, AChildFeedIsFollowedAndFinishedMakesTheChildQuit) {
    // The feed mixes objects, bare JSON values, plain text and a blank line. A second `finished`
    // and a second listening notice follow, to show that the former is still passed on and the
    // latter is ignored.
    StandinDir d("corvane-observer",
                 "line {\"type\":\"hello\"}\n"
                 "line plain text\n"
                 "line   \n"
                 "line 5\n"
                 "line [1,2]\n"
                 "line {\"type\":\"finished\"}\n"
                 "line {\"type\":\"finished\",\"again\":true}\n"
                 "listen 0.0.0.0:PORT\n"
                 "listen 127.0.0.1:1 (listening on 127.0.0.1:2)\n"
                 "wait-quit 0\n");
    CmdRunner cmd;
    cmd.ok("observer_start", {{"opts", {{"source", "device"}, {"binary", d.exe.string()}}}});
    ASSERT_TRUE(run_ended(cmd, 1)) << cmd.log();
    // The child waits for a quit request, and no stop command is sent here: the `finished` message
    // alone brings it about.
    EXPECT_TRUE(d.has("got-quit"));
    auto log = run_log(cmd, 1);
    EXPECT_EQ(log.exit, (json{{"code", 0}, {"type", "exit"}}));
    std::vector<json> feed;
    // The listening notices reach the log as stderr messages, so they are taken out to leave the
    // feed alone.
    for (auto& m : log.msgs)
        if (!(m.is_object() && m.value("type", "") == "stderr")) feed.push_back(m);
    // Plain text and blanks are dropped, while 5 and [1,2] pass. The leading reset is not in the
    // child's script; it marks the start of a stream.
    EXPECT_EQ(feed, (std::vector<json>{json{{"type", "reset"}}, json{{"type", "hello"}}, json(5), json{1, 2},
                                       json{{"type", "finished"}}, json{{"again", true}, {"type", "finished"}}}));
    // Only the first listening line counts: one request, at the loopback address.
    std::string request = d.file("request.txt");
    // rfind() with position 0 tests for a prefix: 0 means that the request starts with this line.
    EXPECT_EQ(request.rfind("GET /events?format=ndjson HTTP/1.1\r\n", 0), 0u) << request;
    EXPECT_NE(request.find("\r\nHost: 127.0.0.1:"), std::string::npos);
    EXPECT_NE(request.find("\r\nAccept: application/x-ndjson\r\n"), std::string::npos);
    // The search starts behind the first letter, so it finds only a second request.
    EXPECT_EQ(request.find("GET", 1), std::string::npos);
    EXPECT_EQ(cmd.finish(), 0);
}

TEST(ObserverCmd, StartRefusalsUseUpTheirRunNumber) {
    StandinDir d("corvane-observer", "");
    std::string missing = (d.dir / "missing").string();
    struct Case {
        json opts;
        std::string err;
    } cases[] = {
        {{{"source", "device"}, {"mode", "bad"}}, "mode bad: monitor, 500, 2300 or 2750"},
        {{{"source", "Demo"}}, "source Demo: device or wav"},
        {{{"source", "device"}, {"binary", " " + missing + " "}}, missing + ": not found"},
        {{{"source", "device"}, {"binary", ""}},
         "corvane-observer not found next to this program or on PATH; set its path in the Observer's options"},
        {{{"source", "remote"}, {"remote", "  "}}, "observer address: no address"},
    };
    // With an empty PATH the row with the blank binary cannot find an observer installed on the
    // machine running the test.
    CmdRunner cmd({"PATH="});
    std::uint64_t run = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(cmd.err("observer_start", {{"opts", c.opts}}), c.err);
        // A refused start still takes a number: the five rows use 1 to 5, and the demo below gets
        // 6.
        EXPECT_EQ(cmd.ok("observer_state")["run"], ++run);
    }
    EXPECT_EQ(cmd.ok("observer_start", {{"opts", {{"source", "demo"}}}})["run"], run + 1);
    EXPECT_EQ(cmd.finish(), 0);  // the exit sequence stops the demo
}

TEST(ObserverCmd, TheExitSequenceGivesAHungObserverTwoSecondsThenEndsItsGroup) {
    StandinDir d("corvane-observer", "helper\nerr up\nignore-quit\n");
    CmdRunner cmd;
    cmd.ok("observer_start", {{"opts", {{"source", "device"}, {"binary", d.exe.string()}}}});
    // The file can exist before its number is written, so the wait also asks for content;
    // std::stoi would throw on an empty string.
    ASSERT_TRUE(wait_until([&] { return d.has("helper.pid") && !d.file("helper.pid").empty(); }));
    pid_t child = d.pid(), helper = std::stoi(d.file("helper.pid"));
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(cmd.finish(), 0);
    // The child ignores the quit request, so the full two seconds must pass; 1900 ms leaves some
    // room for timing.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1900));
    // The helper was started by the child, so its end shows that the whole process group was ended
    // and not the child alone.
    EXPECT_TRUE(wait_until([&] { return testing::process_ended(child) && testing::process_ended(helper); }));
}

// A stand-in observer started by the test, reached as a remote one.
struct RemoteObserver {
    // Initialised first, because the constructor starts the executable that lies in this folder.
    StandinDir dir;
    SpawnedChild proc;
    std::string authority;
    RemoteObserver(const std::string& script) : dir("corvane-observer", script) {
        auto s = ChildProcess::spawn(dir.exe.string(), {"--http", "127.0.0.1:0"});
        // An ASSERT cannot be used in a constructor, as it returns from the function, so EXPECT is
        // used here.
        EXPECT_TRUE(s.ok());
        proc = std::move(s).value();
        std::string all;
        char buf[256];
        // A read may bring part of a line, so the text is gathered until the notice's closing
        // bracket and line feed have come, or the pipe ends.
        while (all.find(")\n") == std::string::npos) {
            ssize_t n = ::read(proc.stderr_pipe.get(), buf, sizeof buf);
            if (n <= 0) break;
            all.append(buf, static_cast<size_t>(n));
        }
        auto at = all.find("(listening on ");
        EXPECT_NE(at, std::string::npos) << all;
        authority = all.substr(at + 14, all.find(')', at) - at - 14);
    }
    ~RemoteObserver() {
        (void)proc.child->kill_group();
        // Waits for the killed child to end before its folder is removed with the other members.
        proc.child->wait_for(testing::kWait);
    }
};

TEST(ObserverCmd, ARemoteFeedReconnectsAfterItsStreamEndsUntilStopped) {
    RemoteObserver remote("line {\"type\":\"hello\"}\nclose-after\nlisten\nignore-quit\n");
    CmdRunner cmd;
    int n = cmd.send("observer_start",
                     {{"opts", {{"source", "remote"}, {"remote", "http://" + remote.authority + "/?token=T0K"}}}});
    // The token is sent, never shown.
    EXPECT_EQ(cmd.raw_ok(n), R"({"running":true,"run":1,"binary":"http://)" + remote.authority + R"(/","args":[]})");
    std::string ended = remote.authority + ": the feed ended; reconnecting";
    // Two streams: reset and hello each time, the notice after each.
    ASSERT_TRUE(wait_until([&] {
        // A stream opens with a reset, so a second one proves that the feed was reached again
        // after the first stream ended.
        auto log = run_log(cmd, 1);
        return std::count(log.msgs.begin(), log.msgs.end(), json{{"type", "reset"}}) >= 2;
    }));
    EXPECT_TRUE(cmd.ok("observer_stop").is_null());
    ASSERT_TRUE(run_ended(cmd, 1));
    auto log = run_log(cmd, 1);
    EXPECT_EQ(log.exit, (json{{"code", nullptr}, {"type", "exit"}}));
    EXPECT_EQ(log.msgs.at(0), (json{{"type", "reset"}}));
    EXPECT_EQ(log.msgs.at(1), (json{{"type", "hello"}}));
    EXPECT_EQ(log.msgs.at(2), stderr_msg(ended));
    // The token moves from the given address into the query of the feed request, behind the
    // format.
    EXPECT_EQ(remote.dir.file("request.txt").rfind("GET /events?format=ndjson&token=T0K HTTP/1.1\r\n", 0), 0u);
    EXPECT_EQ(cmd.finish(), 0);
}

TEST(ObserverCmd, RemoteRefusalsAndSilenceAreNoticed) {
    struct Case {
        std::string script;
        std::string notice_tail;
    } cases[] = {
        {"status 401\nlisten\nignore-quit\n", ": HTTP 401: needs its token (http://HOST:PORT/?token=TOKEN)"},
        {"status 500\nlisten\nignore-quit\n", ": HTTP 500: refused this app"},
    };
    for (const auto& c : cases) {
        RemoteObserver remote(c.script);
        // A new runner for each row starts the run numbers again at 1.
        CmdRunner cmd;
        cmd.ok("observer_start", {{"opts", {{"source", "remote"}, {"remote", remote.authority}}}});
        json notice = stderr_msg(remote.authority + c.notice_tail);
        ASSERT_TRUE(wait_until([&] {
            auto log = run_log(cmd, 1);
            // An HTTP refusal is reported at each attempt, so the same notice comes twice, unlike
            // the refused connection below.
            return std::count(log.msgs.begin(), log.msgs.end(), notice) >= 2;
        })) << c.script;
        cmd.ok("observer_stop");
        ASSERT_TRUE(run_ended(cmd, 1));
        EXPECT_EQ(cmd.finish(), 0);
    }
    // Nothing listening: one notice, then silent attempts.
    auto listener = TcpListener::bind(*SocketAddr::parse("127.0.0.1:0"));
    ASSERT_TRUE(listener.ok());
    // Port 0 lets the system pick a free port. The address is read before the socket closes, and
    // connecting to it is then refused.
    std::string closed = listener->local_addr()->to_string();
    listener->socket().close();
    CmdRunner cmd;
    cmd.ok("observer_start", {{"opts", {{"source", "remote"}, {"remote", closed}}}});
    // With attempts about 2 s apart, at 0, 2 and 4 s, 4.5 s covers three of them.
    std::this_thread::sleep_for(std::chrono::milliseconds(4500));  // two more attempts
    cmd.ok("observer_stop");
    ASSERT_TRUE(run_ended(cmd, 1));
    auto log = run_log(cmd, 1);
    // The whole log is compared, so a second notice from a later attempt would fail here.
    EXPECT_EQ(log.msgs,
              (std::vector<json>{stderr_msg(closed + ": Connection refused (os error 111); retrying every 2 s")}));
    EXPECT_EQ(cmd.finish(), 0);
}

}  // namespace
}  // namespace corvane::gui
