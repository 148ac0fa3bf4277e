// What outside input can do to corvane-cmd, from outside: arguments that are
// not UTF-8, nest too deep or are not JSON, a line over the limit, saves to
// targets that are not regular files or over files that could not be read.
// Each is answered with a sentence and the session goes on.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "corvane/testing/temp_dir.hpp"
#include "proc_fixture.hpp"

namespace corvane::gui {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::CmdRunner;

// `nested(3)` is "[[[]]]": valid JSON, so only its depth can be the reason for a refusal.
std::string nested(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// One runner serves all the cases, so each answer also shows that the refusals before it did not
// end the session.
TEST(CmdInput, ArgumentsItCannotTakeAreRefusedAndTheSessionGoesOn) {
    // A byte that is not UTF-8 in a command name comes back as U+FFFD. In the unfinished case
    // `{"binary":` is 10 characters long, so the parser meets the end at column 11. The 500 nested
    // arrays sit in one object, which makes 501 levels, under the bound of 512.
    struct Case {
        std::string line;
        std::string err;  // empty: answered with "ok"
    } cases[] = {
        {"engine_find {\"binary\":\"\xff\"}", "the arguments are not UTF-8 text"},
        {"observer_find {\"binary\":\"caf\xe9\"}", "the arguments are not UTF-8 text"},
        {"no_such\xff {}", "command no_such\xef\xbf\xbd not found"},
        {"engine_cmd {\"msg\":" + nested(100000) + "}", "the arguments are nested deeper than 512 levels"},
        {"config_check {\"config\":" + nested(60000) + "}", "the arguments are nested deeper than 512 levels"},
        {"engine_find {\"binary\":",
         "the arguments are not JSON: [json.exception.parse_error.101] parse error at "
         "line 1, column 11: syntax error while parsing value - unexpected end of input; "
         "expected '[', '{', or a literal"},
        // Deep, but within the bound: the command itself answers.
        {"engine_find {\"binary\":\"\",\"extra\":" + nested(500) + "}", ""},
        {"engine_find {\"binary\":\"\"}", ""},
    };
    CmdRunner cmd;
    for (const auto& c : cases) {
        // Cut to 60 characters, since the deepest case is more than 200000 characters long.
        SCOPED_TRACE(c.line.substr(0, 60));
        auto r = cmd.reply(cmd.send_line(c.line));
        if (c.err.empty()) {
            EXPECT_TRUE(r.contains("ok")) << r.dump();
        } else {
            // `value` falls back to an empty string when the reply has no "err", so a wrong "ok"
            // shows up as a failed comparison and not as an exception.
            EXPECT_EQ(r.value("err", std::string()), c.err) << r.dump();
        }
    }
    // `front()` is evaluated only when the check fails, that is when there is a line to show.
    EXPECT_TRUE(cmd.bad_lines().empty()) << cmd.bad_lines().front();
    EXPECT_EQ(cmd.finish(), 0);
}

// With one command given as arguments the refusal also decides the exit code, 1, while a session
// with refused lines still ends with 0.
TEST(CmdInput, OneShotArgumentsThatAreNotUtf8AreAnErrorNotACrash) {
    CmdRunner cmd({}, {"engine_find", "{\"binary\":\"\xff\"}"});
    auto r = cmd.reply(1);
    EXPECT_EQ(r.value("err", std::string()), "the arguments are not UTF-8 text") << r.dump();
    EXPECT_EQ(cmd.finish(), 1);
}

TEST(CmdInput, ALineOverTheLimitIsRefusedAndTheSessionGoesOn) {
    CmdRunner cmd;
    // The 64 MiB of x alone reach the limit; the command name, the key and the quotes take the
    // line over it.
    std::string huge = "engine_find {\"binary\":\"" + std::string(64 * 1024 * 1024, 'x') + "\"}";
    auto r = cmd.reply(cmd.send_line(huge));
    EXPECT_EQ(r.value("err", std::string()), "the line is longer than 64 MiB and was not run") << r.dump();
    // Just under the limit is still a command.
    std::string under = "engine_find {\"binary\":\"" + std::string(64 * 1024 * 1024 - 40, 'x') + "\"}";
    EXPECT_TRUE(cmd.reply(cmd.send_line(under)).contains("ok"));
    // A short command after both long ones shows that no rest of them is left to be read as a
    // command.
    EXPECT_EQ(cmd.ok("engine_find", {{"binary", ""}}), "");
    EXPECT_EQ(cmd.finish(), 0);
}

// Gives each test a folder of its own and points the command's home and configuration folders into
// it, so the operator's own files stay out of the test.
class CmdFiles : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(tmp.ok()); }
    std::vector<std::string> env() const {
        return {"HOME=" + dir.string(), "XDG_CONFIG_HOME=" + (dir / "xdg").string(), "TZ=UTC"};
    }
    // Only the status address is given; `config_put` takes the settings left out as well. The
    // address is loopback.
    static json local_config() { return {{"host", {{"status_bind", "127.0.0.1"}}}}; }
    // Must stay declared before `dir`, which is initialised from it; members are initialised in
    // the order of their declaration.
    corvane::testing::TempDir tmp{"corvane-cmdfiles"};
    const fs::path dir = tmp.path();
};

TEST_F(CmdFiles, SavesRefuseWhatIsNotARegularFileAndKeepAFileThatCouldNotBeRead) {
    // Opening a fifo for writing waits until somebody reads it, so a save that did not look at the
    // file type first could hang here.
    const std::string fifo = (dir / "fifo.toml").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string to_device = (dir / "device.toml").string();
    fs::create_symlink("/dev/null", to_device);
    const std::string broken = (dir / "corvane.toml").string();
    // The key `keep` stands twice, which TOML forbids, so the file cannot be parsed and its
    // settings cannot be carried over into a save.
    const std::string old = "[custom]\nkeep = 1\nkeep = 2\n# the operator's notes\n";
    std::ofstream(broken) << old;

    CmdRunner cmd(env());
    EXPECT_EQ(cmd.err("config_put", {{"path", fifo}, {"config", local_config()}}), fifo + ": not a regular file");
    EXPECT_EQ(cmd.err("save_config", {{"path", to_device}, {"text", "[modem]\nbandwidth = 500\n"}}),
              to_device + ": not a regular file");
    // Both targets are still what they were: a save that renames a new file into place would have
    // left regular files here.
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_TRUE(fs::is_symlink(to_device));

    // Reading the broken file is refused, but saving over it is allowed: the old bytes go to the
    // ".bak" file first, the operator's notes included, and the new file can be read again.
    EXPECT_FALSE(cmd.err("config_get", {{"path", broken}}).empty());
    EXPECT_TRUE(cmd.ok("config_put", {{"path", broken}, {"config", local_config()}}).is_string());
    EXPECT_EQ(testing::slurp(broken + ".bak"), old);
    EXPECT_TRUE(cmd.ok("config_get", {{"path", broken}})["exists"].get<bool>());
    EXPECT_EQ(cmd.finish(), 0);
}

// The file name carries the time to the second, so two quick exports want the same name. The
// second must get another one, and the first must keep its text.
TEST_F(CmdFiles, TwoActivityExportsInOneSecondAreTwoFiles) {
    fs::create_directories(dir / "Downloads");
    CmdRunner cmd(env());
    std::string first = cmd.ok("save_activity", {{"text", "first\n"}}).get<std::string>();
    std::string second = cmd.ok("save_activity", {{"text", "second\n"}}).get<std::string>();
    EXPECT_NE(first, second);
    EXPECT_EQ(testing::slurp(first), "first\n");
    EXPECT_EQ(testing::slurp(second), "second\n");
    EXPECT_EQ(cmd.finish(), 0);
}

}  // namespace
}  // namespace corvane::gui
