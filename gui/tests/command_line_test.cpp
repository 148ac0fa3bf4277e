/*
 * Checks how the program's arguments become the demo switch, the demo FM text and the engine
 * address, and how a window size is read from text. Both parsers are called directly on tables of
 * input and expected result, with no window or engine. The tables fix the edge cases: what counts
 * as a switch, which of two equal switches wins, and which number forms a size may have.
 */
#include "corvane/gui/command_line.hpp"

#include <gtest/gtest.h>

namespace corvane::gui {
namespace {

TEST(CommandLine, DemoSwitchFmDemoAndAddress) {
    struct Case {
        std::vector<std::string> args;
        bool demo;
        std::optional<std::string> fm;
        std::string addr;
    };
    // The address is the first argument that does not begin with "--", wherever it stands among
    // the switches; without one the default applies. The FM text is passed on unchecked, so
    // "bogus" and an empty text come through, and empty differs from not given.
    const Case cases[] = {
        {{}, false, std::nullopt, "127.0.0.1:8320"},
        {{"--demo"}, true, std::nullopt, "127.0.0.1:8320"},
        {{"--demo-fm=NBFM"}, false, "NBFM", "127.0.0.1:8320"},
        {{"--demo-fm=wide", "--demo-fm=n"}, false, "wide", "127.0.0.1:8320"},  // the first counts
        {{"--demo-fm=bogus", "--demo"}, true, "bogus", "127.0.0.1:8320"},
        {{"--demo-fm="}, false, "", "127.0.0.1:8320"},
        {{"--demo-fm"}, false, std::nullopt, "127.0.0.1:8320"},  // too short: not the prefix
        {{"--verbose", "10.0.0.2:9000"}, false, std::nullopt, "10.0.0.2:9000"},
        {{"10.0.0.2:9000", "--demo"}, true, std::nullopt, "10.0.0.2:9000"},
        {{"", "x"}, false, std::nullopt, ""},  // an empty first argument is the address
        {{"x"}, false, std::nullopt, "x"},     // one character is never "--"
        {{"-d"}, false, std::nullopt, "-d"},   // one hyphen is not two
        {{"-", "--demo"}, true, std::nullopt, "-"},
        {{"--", "host:1"}, false, std::nullopt, "host:1"},
    };
    for (const auto& c : cases) {
        auto cl = parse_command_line(c.args);
        std::string where = c.args.empty() ? "(none)" : c.args.front();
        EXPECT_EQ(cl.demo, c.demo) << where;
        EXPECT_EQ(cl.demo_fm, c.fm) << where;
        EXPECT_EQ(cl.addr, c.addr) << where;
    }
}

TEST(CommandLine, GuiSizeSplitsAtTheFirstLowerCaseX) {
    struct Case {
        const char* text;
        std::optional<std::pair<double, double>> size;
    };
    // The sizes are compared exactly, which works because 1024.5 and 600.25 have exact binary
    // forms. "0x700" splits into 0 and 700 and fails for its zero width, not as a hexadecimal
    // number.
    const Case cases[] = {
        {"1024x700", std::pair{1024.0, 700.0}},
        {"1024.5x700", std::pair{1024.5, 700.0}},
        {"800x600.25", std::pair{800.0, 600.25}},
        {"1e3x700", std::pair{1000.0, 700.0}},
        {"1024X700", std::nullopt},  // upper case does not split
        {" 1024x700", std::nullopt},
        {"1024x700 ", std::nullopt},
        {"1024x", std::nullopt},
        {"x700", std::nullopt},
        {"1024x700x5", std::nullopt},  // "700x5" is no number
        {"+1024x700", std::nullopt},
        {"-1024x700", std::nullopt},
        {"0x700", std::nullopt},
        {"infx700", std::nullopt},
        {"nanx700", std::nullopt},
        {"", std::nullopt},
        {"1024\xffx700", std::nullopt},  // not Unicode
    };
    for (const auto& c : cases) EXPECT_EQ(parse_gui_size(c.text), c.size) << c.text;
}

}  // namespace
}  // namespace corvane::gui
