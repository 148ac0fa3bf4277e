/*
 * Pins the figures of both plans and what is derived from them: bit rates, band edges, the frames
 * that are no level, and the range check. Expected rates are written as fractions, so a failure
 * can be traced to the payload or the symbol count.
 */
#include <gtest/gtest.h>

#include "corvane/fm/level.hpp"

namespace corvane::fm {
namespace {

// Only for levels 1..13, where fm_level yields a value to take.
double rate(bool wide, unsigned level) { return fm_bit_rate(fm_level(wide, level).value()); }

TEST(FmBitRate, LevelsOfBothPlans) {
    struct Case {
        bool wide;
        unsigned level;
        double want;
    };
    // Each fraction is payload bytes * 375 over (symbols - 1) * 1.125. Wide level 4 has 19,300
    // bits, or 2,412 whole bytes with 4 bits dropped; narrow level 12 has 340 bytes and 50
    // symbols.
    const Case cases[] = {
        {true, 13, 2609250.0 / 103.5},     // 25,210.14 bit/s
        {false, 11, 2739750.0 / 214.875},  // 12,750.44 bit/s
        {true, 1, 126750.0 / 223.875},     // 566.16 bit/s
        {false, 1, 126750.0 / 223.875},          {true, 4, std::rint(2412.0 * 375) / (199 * 1.125)},
        {false, 12, 340.0 * 375 / (49 * 1.125)},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(rate(c.wide, c.level), c.want) << c.level;
    EXPECT_NEAR(rate(true, 13), 25210.14, 0.005);
    EXPECT_NEAR(rate(false, 11), 12750.44, 0.005);
    EXPECT_NEAR(rate(true, 1), 566.16, 0.005);
}

TEST(FmBitRate, LevelOutsidePlanIsAnsweredAsLevelOne) {
    for (unsigned level : {0u, 14u, 200u}) {
        for (bool wide : {false, true}) {
            FmLevel l;
            // If the rate were worked out from this record, it would differ from that of level 1,
            // so equality shows that the record is ignored.
            l.record = fm_plan(wide).records[13];  // deliberately a different frame
            l.level = static_cast<uint8_t>(level);
            l.wide = wide;
            EXPECT_DOUBLE_EQ(fm_bit_rate(l), rate(wide, 1)) << level;
        }
    }
}

TEST(FmBandEdges, BothPlans) {
    // Exact comparison works because 46.875 is 375 / 8, so these multiples of half a bin have no
    // rounding in binary.
    EXPECT_EQ(fm_band_edges(true), std::make_pair(257.8125, 5695.3125));
    EXPECT_EQ(fm_band_edges(false), std::make_pair(445.3125, 3164.0625));
}

TEST(FmPlan, EntriesThatAreNoLevel) {
    for (bool wide : {false, true}) {
        const FmPlan& p = fm_plan(wide);
        EXPECT_EQ(p.records[0].symbols_per_frame, 29u);
        EXPECT_EQ(p.records[14].symbols_per_frame, 83u);
        EXPECT_EQ(p.records[15].symbols_per_frame, 18u);
        EXPECT_EQ(p.records[16].symbols_per_frame, 69u);
        EXPECT_EQ(p.rows[16].row_word2, 0u);
    }
    const FmPlan& n = fm_plan(false);
    // Compares all seven fields through the defaulted operator==.
    EXPECT_EQ(n.records[12], n.records[13]);
    EXPECT_EQ(n.records[12].payload_bits, 2720u);
    EXPECT_EQ(n.records[12].symbols_per_frame, 50u);
    EXPECT_EQ(fm_plan(true).records[13].bits_per_symbol, 8u);
    EXPECT_EQ(fm_plan(true).rows[6].row_figure2, 12.32448f);
    EXPECT_EQ(fm_plan(false).rows[5].row_figure2, 9.4844f);
    EXPECT_EQ(fm_plan(true).rows[13].row_figure3, 27.2f);
}

TEST(FmPlan, RecordsAreGivenLevel) {
    const FmLevel l = fm_level(true, 9).value();
    EXPECT_EQ(l.record, fm_plan(true).records[9]);
    EXPECT_EQ(l.row, fm_plan(true).rows[9]);
    EXPECT_EQ(l.level, 9);
    EXPECT_TRUE(l.wide);
    // The text is that of check_fm_level, passed through fm_level unchanged.
    EXPECT_EQ(fm_level(false, 0).error(), "FM level 0 is outside 1..13");
}

TEST(CheckFmLevel, OnlyOneToThirteen) {
    EXPECT_EQ(check_fm_level(13).value(), 13);
    EXPECT_EQ(check_fm_level(1).value(), 1);
    EXPECT_FALSE(check_fm_level(0).ok());
    EXPECT_EQ(check_fm_level(14).error(), "FM level 14 is outside 1..13");
    // 261 cut to eight bits would be 5, a valid level.
    EXPECT_FALSE(check_fm_level(256 + 5).ok());  // not cut to 8 bits
}

}  // namespace
}  // namespace corvane::fm
