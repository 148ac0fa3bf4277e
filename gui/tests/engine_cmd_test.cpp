// The engine commands from outside, through corvane-cmd, with the stand-in
// engine as a real child of it.
#include <gtest/gtest.h>

#include "corvane/testing/touch.hpp"
#include "proc_fixture.hpp"

namespace corvane::gui {
namespace {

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
