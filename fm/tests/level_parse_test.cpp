/*
 * Runs tables of words through the two settings parsers and compares the enum values they return.
 * The tables pin down where the parsers differ: white space around a word spoils a bandwidth but
 * is ignored for a busy setting.
 */
#include <gtest/gtest.h>

#include "corvane/fm/level.hpp"

namespace corvane::fm {
namespace {

TEST(ParseFmBandwidth, WordsInAnyAsciiCase) {
    struct Case {
        const char* text;
        FmBandwidth want;
    };
    // The last two rows hold near misses: a prefix such as "nb" or a trailing line break gives
    // none.
    const Case cases[] = {
        {"n", FmBandwidth::narrow},    {"nbfm", FmBandwidth::narrow},   {"narrow", FmBandwidth::narrow},
        {"NBFM", FmBandwidth::narrow}, {"Narrow", FmBandwidth::narrow}, {"w", FmBandwidth::wide},
        {"W", FmBandwidth::wide},      {"wide", FmBandwidth::wide},     {"WbFm", FmBandwidth::wide},
        {" wide", FmBandwidth::none},  {"wide ", FmBandwidth::none},    {"wfm", FmBandwidth::none},
        {"", FmBandwidth::none},       {"nb", FmBandwidth::none},       {"narrow\n", FmBandwidth::none},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_fm_bandwidth(c.text), c.want) << '"' << c.text << '"';
}

TEST(ParseFmBusy, TrimsUnicodeSpaceAndLowersAscii) {
    struct Case {
        const char* text;
        FmBusy want;
    };
    // U+00A0 and U+3000 are spaces outside ASCII and are trimmed too, while the space inside "hi
    // gh" stays and spoils the word.
    const Case cases[] = {
        {"off", FmBusy::off},       {"OFF", FmBusy::off},      {"low", FmBusy::low},
        {"Normal", FmBusy::normal}, {" High\t", FmBusy::high}, {"\u00a0high\u3000", FmBusy::high},
        {"\nlow\r\n", FmBusy::low}, {"medium", FmBusy::none},  {"", FmBusy::none},
        {" \t ", FmBusy::none},     {"hi gh", FmBusy::none},   {"\u0130ow", FmBusy::none},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_fm_busy(c.text), c.want) << '"' << c.text << '"';
    // The value is pinned because FmBandwidth::none is 2, which here means normal.
    EXPECT_EQ(static_cast<int>(FmBusy::none), 255);
}

}  // namespace
}  // namespace corvane::fm
