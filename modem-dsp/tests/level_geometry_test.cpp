/*
 * Checks the frame figures that level_geometry derives from a level record, and the lists of them
 * that level_geometries keeps per bandwidth. Chosen levels of each family are compared with fixed
 * numbers. The failure tests copy a valid record, change a field or two and expect the derivation
 * to refuse it.
 */
#include <gtest/gtest.h>

#include "corvane/modem_dsp/level_geometry.hpp"

namespace corvane::modem_dsp {
namespace {

// Levels count from 1, the list from 0. The reference stays valid because the list is built once
// and kept.
const LevelGeometry& geometry(size_t bw, size_t level) { return level_geometries(bw).value()[level - 1]; }

TEST(LevelGeometry, FrameFiguresOfChosenLevels) {
    struct Case {
        size_t bw, level;
        Family family;
        uint64_t preamble, first_row, last_row, pilots, overhead, data, coded, info, bin_span;
    };
    // The figures hang together, as in bandwidth 1 level 15: rows 8..56 are 49 rows, 49 * 20 = 980
    // pilots plus one more overhead symbol per row make 1029, and 6517 data symbols of 4 bits give
    // 26068 coded bits. The information count lies a little below the plain rate: 26068 * 5 / 6 is
    // 21723, the figure 21710.
    const Case cases[] = {
        // FSK, 128 samples, 3 bits, rate 1/3: 1 x (288 - 0) / 3 information bits.
        {0, 1, Family::fsk, 2, 0, 0, 0, 24, 100, 300, 96, 21},
        // OFDM, 2 bits: symbol time 24 ms, carriers 27..37.
        {0, 7, Family::ofdm, 4, 27, 37, 0, 44, 1584, 3168, 1578, 0},
        // OFDM with pilots: 20 in each of 49 rows, rate 5/6.
        {1, 15, Family::ofdm, 5, 8, 56, 980, 1029, 6517, 26068, 21710, 0},
        {2, 17, Family::ofdm, 5, 3, 61, 1180, 1239, 7847, 39235, 31376, 0},
        // FSK, 32 samples, 4 bits: 10.6667 ms symbols, 12 of them in 120 ms.
        {1, 4, Family::fsk, 12, 0, 0, 0, 24, 371, 1484, 736, 16},
        {2, 1, Family::fsk, 2, 0, 0, 0, 24, 100, 300, 96, 80},
        // PSK, 1 bit, rate 1/2.
        {0, 4, Family::psk, 8, 0, 1, 0, 36, 748, 748, 368, 0},
    };
    for (const auto& c : cases) {
        const LevelGeometry& g = geometry(c.bw, c.level);
        SCOPED_TRACE(testing::Message() << "bandwidth " << c.bw << " level " << c.level);
        EXPECT_EQ(g.level, c.level);
        EXPECT_EQ(g.family, c.family);
        EXPECT_EQ(g.preamble_symbols, c.preamble);
        EXPECT_EQ(g.first_row, c.first_row);
        EXPECT_EQ(g.last_row, c.last_row);
        EXPECT_EQ(g.pilot_symbols, c.pilots);
        EXPECT_EQ(g.overhead_symbols, c.overhead);
        EXPECT_EQ(g.data_symbols, c.data);
        EXPECT_EQ(g.coded_bits, c.coded);
        EXPECT_EQ(g.info_bits, c.info);
        EXPECT_EQ(g.bin_span, c.bin_span);
        EXPECT_EQ(g.tag, 4u);
        EXPECT_EQ(g.row_step, c.family == Family::fsk ? 0u : 1u);
    }
}

TEST(LevelGeometry, GuardAndMeasures) {
    EXPECT_EQ(geometry(0, 7).guard, 0.125f);
    EXPECT_EQ(geometry(0, 4).guard, 0.0f);
    EXPECT_EQ(geometry(0, 1).guard, 0.0f);
    const LevelGeometry& g = geometry(2, 16);
    EXPECT_EQ(g.measure_a, 15.0f);
    EXPECT_EQ(g.measure_c, -1.59f);
    // Compared exactly, so the expression has to repeat the mix of precisions: 9.3f widened to
    // double is not 9.3, and the rounding to float comes last.
    EXPECT_EQ(g.measure_sum, static_cast<float>(15.0 - (9.4 - static_cast<double>(9.3f))));
    EXPECT_EQ(g.aux_word, 535);
    EXPECT_EQ(geometry(1, 14).alt_flag, 1);
    EXPECT_EQ(geometry(1, 5).tone_spacing_hz, 600.0);
}

TEST(LevelGeometry, SharedRecordsGiveEqualGeometries) {
    // 2300 Hz level 17 repeats 500 Hz level 16, itself repeated as 500 Hz level 17.
    const LevelGeometry& a = geometry(0, 16);
    for (const LevelGeometry* b : {&geometry(0, 17), &geometry(1, 17)}) {
        EXPECT_EQ(a.data_symbols, b->data_symbols);
        EXPECT_EQ(a.info_bits, b->info_bits);
        EXPECT_EQ(a.pilot_symbols, b->pilot_symbols);
        EXPECT_EQ(a.first_row, b->first_row);
    }
}

TEST(LevelGeometry, UnknownCodeRateFails) {
    LevelRecord r = level_records(0)[0];
    for (uint8_t rate : {1, 11, 255}) {
        r.rate_index = rate;
        auto g = level_geometry(r, 1);
        ASSERT_FALSE(g.ok());
        // to_string takes the uint8_t as an int, so the message shows a number and not a
        // character.
        EXPECT_EQ(g.error(), "no puncturing period " + std::to_string(rate));
    }
    r.rate_index = 0;  // uncoded: every coded bit carries information
    EXPECT_EQ(level_geometry(r, 1).value().info_bits, 300u);
}

TEST(LevelGeometry, InternalLimitsAreChecked) {
    LevelRecord r = level_records(1)[9];  // OFDM, rows 8..56
    r.first_row = 250;
    EXPECT_FALSE(level_geometry(r, 10).ok());  // last row 298
    // Starts again from the stored record, so that only the row length is out of order.
    r = level_records(1)[9];
    r.symbols_per_row = 2;  // more overhead than room: the unsigned count wraps
    EXPECT_FALSE(level_geometry(r, 10).ok());
    r = level_records(0)[0];
    // The preamble figures fit 240 samples at 3 bits per symbol, rounded up to whole symbols: 240
    // / 128 gives the 2 of level 1, and one sample per symbol gives 240.
    r.samples_per_symbol = 1;  // a preamble of 240 symbols is still allowed...
    EXPECT_EQ(level_geometry(r, 1).value().preamble_symbols, 240u);
    r.bits_per_symbol = 4;  // ...360 is not
    EXPECT_FALSE(level_geometry(r, 1).ok());
}

TEST(LevelGeometries, BandwidthIndexOutOfRange) {
    EXPECT_TRUE(level_geometries(2).ok());
    EXPECT_FALSE(level_geometries(3).ok());
    EXPECT_EQ(level_geometries(0).value().data(), level_geometries(0).value().data());  // built once
}

}  // namespace
}  // namespace corvane::modem_dsp
