// The application information and the web form of the UI hints.
#include <gtest/gtest.h>

#include <regex>

#include "corvane/host/webapi_info.hpp"

namespace corvane::host::webapi {
namespace {

using nlohmann::json;

TEST(AppInfo, VersionCommitAndTargetOfThisBuild) {
    json info = app_info();
    // The prefix is exactly 14 characters, brace and colon included, so it shows which key comes
    // first without fixing the commit itself, which differs from build to build.
    EXPECT_EQ(info.dump().substr(0, 14), "{\"app_commit\":");  // sorted keys
    EXPECT_EQ(info.size(), 3u);
    EXPECT_EQ(info["app_version"], "0.1.0");
    std::string commit = info["app_commit"];
    // regex_match must cover the whole string, so a longer hash or one with a suffix fails here.
    EXPECT_TRUE(commit == "unknown" || std::regex_match(commit, std::regex("[0-9a-f]{7}"))) << commit;
    std::string target = info["app_target"];
    EXPECT_TRUE(std::regex_match(target, std::regex("[a-z0-9_]+(-[a-z0-9_]+)*-linux-gnu"))) << target;
}

TEST(AppInfo, AddedToObjectsOnly) {
    json obj = {{"app_version", "9.9"}, {"kept", 1}};
    add_app_info(obj);
    EXPECT_EQ(obj["app_version"], "0.1.0");
    EXPECT_EQ(obj["kept"], 1);
    // Two keys went in and three are added, but app_version was there already and is overwritten:
    // 2 + 3 - 1 = 4.
    EXPECT_EQ(obj.size(), 4u);
    // The loop variable is a copy because add_app_info changes its argument in place. An array, a
    // string, null and a number must all come back as they were.
    for (json other : {json::array({1}), json("text"), json(nullptr), json(3)}) {
        json before = other;
        add_app_info(other);
        EXPECT_EQ(other, before);
    }
}

TEST(WebUiHints, KindSetsDemoAndMode) {
    struct Case {
        const char* kind;
        bool demo;
        // The match is exact: "Demo" and the empty kind fall back to engine mode with demo off.
        // Mode alone can't tell the demo from an engine.
        const char* mode;
    } cases[] = {{"demo", true, "engine"},
                 {"observer", false, "observer"},
                 {"engine", false, "engine"},
                 {"Demo", false, "engine"},
                 {"", false, "engine"}};
    for (const auto& c : cases) {
        json h = ui_hints(c.kind, "(demo: kept in memory)", {"ui_hints", "config_get"}, "0123456789abcdef");
        EXPECT_EQ(h["demo"], c.demo) << c.kind;
        EXPECT_EQ(h["mode"], c.mode) << c.kind;
    }
    json h = ui_hints("demo", "(demo: kept in memory)", {"ui_hints", "config_get"}, "0123456789abcdef");
    const std::string want =
        "{\"addr\":\"\",\"default_config\":\"(demo: kept in memory)\",\"demo\":true,"
        "\"endpoints\":[\"ui_hints\",\"config_get\"],\"mode\":\"engine\",\"os\":\"linux\","
        "\"platform\":\"web\",\"theme\":null,\"tray\":false,\"ui_build\":\"0123456789abcdef\","
        "\"view\":null}";
    EXPECT_EQ(h.dump(), want);
}

}  // namespace
}  // namespace corvane::host::webapi
