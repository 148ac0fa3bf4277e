/*
 * Checks which demo the command-line words choose, then starts a real demo engine and asks it over
 * HTTP for its page and its hints. Both answers must carry the build id of the UI assets linked
 * into this program.
 */
#include "corvane/gui/demo_start.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <regex>

#include "corvane/host/demo_server.hpp"
#include "corvane/web/ui_assets.hpp"

namespace corvane::gui {
namespace {

using host::DemoMode;

TEST(DemoStart, TheCommandLinePicksTheDemo) {
    struct Case {
        std::vector<std::string> args;
        std::optional<DemoMode> mode;
    };
    // The first --demo-fm counts: `wide` then `n` gives FmWide. A valid one also wins over --demo,
    // while an unknown value picks nothing itself and leaves --demo in force, so `bogus` with
    // --demo gives Hf.
    const Case cases[] = {
        {{}, std::nullopt},
        {{"--demo"}, DemoMode::Hf},
        {{"--demo-fm=NBFM"}, DemoMode::FmNarrow},
        {{"--demo-fm=w"}, DemoMode::FmWide},
        {{"--demo-fm=wide", "--demo-fm=n"}, DemoMode::FmWide},
        {{"--demo-fm=bogus"}, std::nullopt},
        {{"--demo-fm=bogus", "--demo"}, DemoMode::Hf},
        {{"--demo-fm=n", "--demo-fm=bogus", "--demo"}, DemoMode::FmNarrow},
        {{"--demo-fm= n"}, std::nullopt},  // nothing trimmed
        {{"host:1", "--demo"}, DemoMode::Hf},
    };
    for (const auto& c : cases) {
        auto mode = demo_mode_for(parse_command_line(c.args));
        EXPECT_EQ(mode, c.mode) << (c.args.empty() ? "(none)" : c.args.front());
    }
}

// Collects the command's stdout until end of file. A failed popen gives an empty string and the
// exit status is dropped, so callers judge by the text alone.
std::string run_capture(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    char buf[4096];
    size_t n;
    while (p && (n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    if (p) pclose(p);
    return out;
}

TEST(DemoStart, TheDemoServesThePageAndAnnouncesThisBuild) {
    web::install_static_ui_provider();
    // The address given beside --demo must not be used: the demo listens on loopback, at a port
    // read back from it.
    auto demo = start_demo(parse_command_line({"10.9.9.9:1", "--demo"}));
    ASSERT_TRUE(demo);
    ASSERT_TRUE(demo->server);
    EXPECT_TRUE(std::regex_match(demo->addr, std::regex(R"(127\.0\.0\.1:[0-9]+)"))) << demo->addr;
    EXPECT_EQ(demo->addr, demo->server->address());

    // Headers go to stdout and the body is dropped, so the searches below see headers only.
    std::string head = run_capture("curl -s -m 5 -D - -o /dev/null http://" + demo->addr + "/");
    EXPECT_NE(head.find("200"), std::string::npos) << head;
    EXPECT_NE(head.find("ETag: \"" + std::string(web::ui_build()) + "\""), std::string::npos) << head;
    EXPECT_NE(head.find("ws://" + demo->addr), std::string::npos) << head;

    std::string hints = run_capture("curl -s -m 5 -X POST -H 'Content-Type: application/json' -d '{}' http://" +
                                    demo->addr + "/api/ui_hints");
    // With exceptions off, bad or empty text parses to a discarded value, which is_object() turns
    // down.
    auto j = nlohmann::json::parse(hints, nullptr, false);
    ASSERT_TRUE(j.is_object()) << hints;
    EXPECT_EQ(j.value("ui_build", ""), web::ui_build());
    demo->server->stop();
}

}  // namespace
}  // namespace corvane::gui
