// The UI hints, the activity export and the refusals of engine file names
// from outside, through the headless command runner, with a private home and
// configuration folder.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "corvane/host/webapi_info.hpp"
#include "corvane/testing/temp_dir.hpp"
#include "proc_fixture.hpp"

namespace corvane::gui {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::CmdRunner;

class InfoCmd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.ok());
        fs::create_directories(home / "xdg");
    }
    std::vector<std::string> env(const fs::path& home_dir) const {
        return {"HOME=" + home_dir.string(), "XDG_CONFIG_HOME=" + (home / "xdg").string(), "TZ=UTC",
                "CORVANE_GUI_VIEW=settings", "CORVANE_GUI_THEME="};
    }
    corvane::testing::TempDir tmp{"corvane-infocmd"};
    const fs::path home = tmp.path();
};

TEST_F(InfoCmd, HintsInTheirOrderWithASevenDigitCommit) {
    CmdRunner cmd(env(home));
    int n = cmd.send("ui_hints");
    json info = host::webapi::app_info();
    std::string commit = info["app_commit"];
    EXPECT_TRUE(commit == "unknown" || std::regex_match(commit, std::regex("[0-9a-f]{7}"))) << commit;
    EXPECT_EQ(cmd.raw_ok(n),
              "{\"addr\":\"127.0.0.1:8320\",\"demo\":false,\"view\":\"settings\",\"theme\":null,"
              "\"default_config\":" +
                  json((home / "xdg/corvane/corvane.toml").string()).dump() +
                  ",\"tray\":false,\"platform\":\"linux\",\"app_version\":" + info["app_version"].dump() +
                  ",\"app_commit\":" + json(commit).dump() + "}")
        << cmd.log();
    EXPECT_EQ(cmd.finish(), 0);
}

TEST_F(InfoCmd, ActivityLandsInDownloadsOrNamesThePathItCouldNotWrite) {
    fs::create_directories(home / "Downloads");
    {
        CmdRunner cmd(env(home));
        std::string path = cmd.ok("save_activity", {{"text", "12:00:01 link up\n"}});
        EXPECT_TRUE(
            std::regex_match(path, std::regex((home / "Downloads").string() + "/corvane-activity-\\d{8}-\\d{6}\\.log")))
            << path;
        EXPECT_EQ(testing::slurp(path), "12:00:01 link up\n");
        EXPECT_EQ(cmd.finish(), 0);
    }
    // A home that is a plain file holds no folder to write into.
    std::ofstream(home / "plain") << "x";
    CmdRunner cmd(env(home / "plain"));
    std::string error = cmd.err("save_activity", {{"text", "a"}});
    EXPECT_TRUE(error.starts_with((home / "plain").string() + "/corvane-activity-")) << error;
    EXPECT_TRUE(error.ends_with(".log: Not a directory (os error 20)")) << error;
    EXPECT_EQ(cmd.finish(), 0);
}

// The name is checked once an engine address is known and before any dialog
// (which the runner would answer as cancelled) or request.
TEST_F(InfoCmd, EngineFileNamesAreRefusedQuotedAndEscaped) {
    CmdRunner cmd(env(home));
    EXPECT_EQ(cmd.err("recording_save", {{"name", "a.wav"}}), "not connected to an engine");
    EXPECT_EQ(cmd.ok("connect", {{"addr", "127.0.0.1:9"}}), "127.0.0.1:9");
    EXPECT_EQ(cmd.err("recording_save", {{"name", "../rec.wav"}}), R"("../rec.wav": not a recording's file name)");
    EXPECT_EQ(cmd.err("log_save", {{"name", ".hidden"}}), R"(".hidden": not a log file's name)");
    // A line feed or a NUL in the name does not break the sentence.
    EXPECT_EQ(cmd.err("recording_save", {{"name", "a\nb"}}), R"("a\nb": not a recording's file name)");
    EXPECT_EQ(cmd.err("log_save", {{"name", std::string("a\0b", 3)}}), R"("a\0b": not a log file's name)");
    EXPECT_EQ(cmd.ok("recording_save", {{"name", "a.wav"}}), "");
    EXPECT_EQ(cmd.finish(), 0);
}

}  // namespace
}  // namespace corvane::gui
