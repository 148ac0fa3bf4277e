/*
 * Checks the mode entries looked up by bandwidth text, together with the constellation and trellis
 * tables behind them. The tests fetch an entry through entry(), then rebuild its carriers, pilots
 * and reference rows from the raw phase numbers by way of phase(). Many comparisons are exact
 * floating-point equality, so a library change that alters the order of evaluation or the point of
 * rounding can fail here. Bandwidth indexes 0, 1 and 2 stand for 500, 2300 and 2750 Hz, and levels
 * count from 1 to 17.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <thread>

#include "corvane/modem_dsp/tables.hpp"

namespace corvane::modem_dsp {
namespace {

// Some tests keep a reference into the entry after this shared_ptr has gone, so they rely on the
// library holding on to an entry once it is built.
std::shared_ptr<const ModeEntry> entry(const char* bw) { return mode_entry_set0(bw).value(); }

// Only v modulo 128 matters: 32 and 160 both give 90 degrees. The conjugate form negates the sine,
// which carrier sequences need and reference rows do not.
std::complex<double> phase(uint32_t v, bool conjugate) {
    const double a = 2 * std::numbers::pi * (v % 128) / 128;
    return {std::cos(a), conjugate ? -std::sin(a) : std::sin(a)};
}

TEST(ModeEntry, BandwidthTextMustBeExact) {
    const std::string want = R"(mode must be one of ["500", "2300", "2750"])";
    for (const char* text : {" 500", "500 ", "2400", "", "2300Hz", "0500"}) {
        auto r = mode_entry(text, TableSet::generated);
        ASSERT_FALSE(r.ok()) << text;
        EXPECT_EQ(r.error(), want);
    }
    EXPECT_EQ(parse_bandwidth("500"), 0u);
    EXPECT_EQ(parse_bandwidth("2300"), 1u);
    EXPECT_EQ(parse_bandwidth("2750"), 2u);
    EXPECT_FALSE(parse_bandwidth("2750 ").has_value());
}

// Each thread writes only its own slot of seen, so the vector needs no lock. Equal addresses show
// that the callers got one object, not equal copies, and the later call on this thread must find
// that object too.
TEST(ModeEntry, BuiltOnceAndSharedByConcurrentCallers) {
    std::vector<const ModeEntry*> seen(6);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] { seen[i] = mode_entry_set0("2750").value().get(); });
    for (auto& t : threads) t.join();
    for (const auto* p : seen) EXPECT_EQ(p, seen[0]);
    EXPECT_EQ(entry("2750").get(), seen[0]);
}

TEST(ModeEntry, CarriersOf2300Hz) {
    const auto m = entry("2300");
    EXPECT_EQ(m->first_carrier, 8u);
    EXPECT_EQ(m->bandwidth, 1u);
    EXPECT_EQ(m->table_set, TableSet::generated);
    ASSERT_EQ(m->carrier_sequences.size(), 49u);
    ASSERT_EQ(m->carrier_pilots.size(), 49u);
    // The 49 carriers occupy bins 8 to 56. The other two bandwidths are centred on bin 32 as well:
    // 27 to 37 for 500 Hz and 3 to 61 for 2750 Hz.
    const auto phases = synthetic_phase_table();
    for (size_t i = 0; i < 49; ++i) {
        const auto& seq = m->carrier_sequences[i];
        // Element 0 has NaN as its real part, and NaN never equals itself, so it needs isnan
        // instead of EXPECT_EQ. Phase data starts at element 1.
        EXPECT_TRUE(std::isnan(seq[0].real()));
        EXPECT_EQ(seq[0].imag(), 0.0);
        const size_t bin = 8 + i;
        // Each bin owns a stride of 409 phase numbers, of which elements 1 to 154 read the first
        // 154. Bin 8 therefore reads positions 3272 to 3425.
        for (size_t j : {1u, 77u, 154u}) EXPECT_EQ(seq[j], phase(phases[409 * bin + j - 1], true)) << bin << "/" << j;
    }
    EXPECT_EQ(entry("500")->first_carrier, 27u);
    EXPECT_EQ(entry("500")->carrier_sequences.size(), 11u);
    EXPECT_EQ(entry("2750")->first_carrier, 3u);
    EXPECT_EQ(entry("2750")->carrier_sequences.size(), 59u);
}

TEST(ModeEntry, PilotPatternsAlternateWithTheBin) {
    const auto m = entry("2300");
    for (size_t bin : {8u, 9u}) {
        const auto& pilots = m->carrier_pilots[bin - 8];
        const auto& seq = m->carrier_sequences[bin - 8];
        size_t nonzero = 0;
        for (size_t j = 0; j < kCarrierLength; ++j) {
            // Even bins carry pilots from element 1 and odd bins from element 2, every eighth
            // element after that, which gives 20 either way. The first condition keeps the
            // unsigned subtraction from wrapping at small j.
            const bool pilot = j >= 1 + bin % 2 && (j - 1 - bin % 2) % 8 == 0;
            if (pilot) {
                EXPECT_EQ(pilots[j], seq[j]) << bin << "/" << j;
                ++nonzero;
            } else {
                // This branch also covers element 0, so the pilot row must hold zero there
                // although the sequence holds NaN.
                EXPECT_EQ(pilots[j], std::complex<double>(0, 0)) << bin << "/" << j;
            }
        }
        EXPECT_EQ(nonzero, 20u);
    }
    EXPECT_NE(m->carrier_pilots[1][154], std::complex<double>(0, 0));  // bin 9: 2, 10, ..., 154
    EXPECT_NE(m->carrier_pilots[0][153], std::complex<double>(0, 0));  // bin 8: 1, 9, ..., 153
}

TEST(ModeEntry, ReferenceRowsReadBothBlocks) {
    const auto m = entry("500");
    const auto phases = synthetic_phase_table();
    ASSERT_EQ(m->reference_rows.size(), 471u);
    struct Case {
        size_t r, k, position;
    };
    // The table is two column-major blocks of 13 columns. Rows 0 to 410 sit at r + 411k, so row
    // 410, column 12 is 410 + 4932 = 5342. Rows 411 to 470 sit at 5343 + (r - 411) + 60k, so row
    // 412, column 1 is 5343 + 1 + 60 = 5404. The cases pick the corners, where a wrong stride or
    // block start shows.
    for (const Case c : {Case{0, 0, 0}, Case{0, 1, 411}, Case{410, 12, 5342}, Case{411, 0, 5343}, Case{412, 1, 5404},
                         Case{470, 12, 6122}}) {
        EXPECT_EQ(reference_row_position(c.r, c.k), c.position);
        EXPECT_EQ(m->reference_rows[c.r][c.k], phase(phases[c.position], false)) << c.r << "," << c.k;
    }
}

TEST(ModeEntry, BitSequenceIsTheTopBitOfThePhaseSeedStates) {
    const auto m = entry("500");
    ASSERT_EQ(m->bits.size(), kBitSequenceLength);
    const auto states = lcg_values(kPhaseSeed, 1000);
    // The shift keeps bit 23 and whatever lies above it, so 0x800000 gives 1 and 0x7fffff gives 0.
    for (size_t i = 0; i < states.size(); ++i) ASSERT_EQ(m->bits[i], states[i] >> 23) << i;
    EXPECT_EQ(m->bits, entry("2750")->bits);  // the same in every entry
}

TEST(ModeEntry, GrayMapAndTrellisAreAttached) {
    const auto m = entry("2300");
    // Column c serves c + 2 bits and inverts v ^ (v >> 1): input 4 gives 7 because 7 ^ 3 is 4.
    // Rows at or beyond 2^(c + 2) stay zero in that column.
    const GrayMap want{{{0, 0, 0},
                        {1, 1, 1},
                        {3, 3, 3},
                        {2, 2, 2},
                        {0, 7, 7},
                        {0, 6, 6},
                        {0, 4, 4},
                        {0, 5, 5},
                        {0, 0, 15},
                        {0, 0, 14},
                        {0, 0, 12},
                        {0, 0, 13},
                        {0, 0, 8},
                        {0, 0, 9},
                        {0, 0, 11},
                        {0, 0, 10}}};
    EXPECT_EQ(m->gray_map, want);
    // Compared by address, because entries point at the one shared trellis table and do not own a
    // copy.
    EXPECT_EQ(m->trellis, &trellis_table());
    EXPECT_EQ(m->level(0), nullptr);
    EXPECT_EQ(m->level(18), nullptr);
    EXPECT_EQ(m->level(17)->level, 17u);
}

TEST(LevelEntry, ChosenLevels) {
    {
        const LevelEntry& e = *entry("2300")->level(10);  // OFDM, 2 bits
        EXPECT_EQ(e.family, Family::ofdm);
        ASSERT_EQ(e.points.size(), 4u);
        // 0, 90, 270 and 180 degrees, each coordinate in single precision.
        const std::complex<double> want[] = {
            {1.0f, 0.0f}, {6.1232343e-17f, 1.0f}, {-1.8369701e-16f, -1.0f}, {-1.0f, 1.2246469e-16f}};
        // A float widens to double without change, so equality holds only if the points were
        // rounded to single precision before being stored as doubles.
        for (size_t i = 0; i < 4; ++i) EXPECT_EQ(e.points[i], want[i]) << i;
        ASSERT_EQ(e.carrier_bins.size(), 49u);
        EXPECT_EQ(e.carrier_bins.front(), 8u);
        EXPECT_EQ(e.carrier_bins.back(), 56u);
        EXPECT_TRUE(e.tones_hz.empty());
        EXPECT_TRUE(e.hop_bins.empty());
        EXPECT_EQ(e.row_cells.size(), 49u);
    }
    {
        const LevelEntry& e = *entry("500")->level(1);  // FSK, 3 bits
        EXPECT_EQ(e.family, Family::fsk);
        EXPECT_EQ(e.points.size(), 8u);
        EXPECT_EQ(e.bits_per_symbol, 3u);
        EXPECT_TRUE(e.tones_hz.empty());
        EXPECT_TRUE(e.carrier_bins.empty());
        // One hop bin and one mask element belong to each of the 124 symbols. The bins lie in 54
        // to 75, and bin_span is the difference of those limits, 21, not the number of bins.
        ASSERT_EQ(e.hop_bins.size(), 124u);
        for (uint64_t b : e.hop_bins) {
            EXPECT_GE(b, 54u);
            EXPECT_LE(b, 75u);
        }
        EXPECT_EQ(e.known_mask.size(), 124u);
        EXPECT_EQ(e.info_bits, 96u);
        EXPECT_EQ(e.coded_perm.front(), 122u);
        EXPECT_EQ(e.bin_span, 21u);
        // Index 0 holds level 1. The address must match because the entry refers to the kept level
        // tables.
        EXPECT_EQ(e.tables, &level_tables(0, TableSet::generated).value()[0]);
    }
    EXPECT_EQ(entry("2300")->level(5)->tones_hz, (std::vector<double>{900, 1500, 2100}));
    {
        const auto& tones = entry("2750")->level(10)->tones_hz;
        ASSERT_EQ(tones.size(), 13u);
        // Tones are centred on 1500 Hz: the middle one, i = 6, is 240 + 1260 = 1500, and the last
        // is 2760.
        for (size_t i = 0; i < 13; ++i) EXPECT_EQ(tones[i], 240.0 + 210.0 * i);
    }
    // An even number of tones straddles 1500 Hz.
    EXPECT_EQ(entry("500")->level(4)->tones_hz, (std::vector<double>{1350, 1650}));
    EXPECT_EQ(entry("2300")->level(15)->family, Family::ofdm);
    EXPECT_EQ(entry("2300")->level(15)->points.size(), 16u);
    EXPECT_EQ(entry("2300")->level(16)->points.size(), 32u);
}

TEST(ConstellationTable, PhaseShiftBlocks) {
    const auto& t = constellation_table();
    EXPECT_EQ(t[1][1], std::complex<float>(6.1232343e-17f, 1.0f));  // 2 bits, label 1 at 90 degrees
    // The table is indexed by bits minus one, then by label. The angle is the label's Gray map
    // value times 45 degrees: label 4 maps to 7, hence 315.
    const double degrees[] = {0, 45, 135, 90, 315, 270, 180, 225};
    for (size_t l = 0; l < 8; ++l) {
        const double a = degrees[l] * std::numbers::pi / 180;
        EXPECT_NEAR(t[2][l].real(), std::cos(a), 1e-7) << l;
        EXPECT_NEAR(t[2][l].imag(), std::sin(a), 1e-7) << l;
    }
    EXPECT_EQ(t[0][0], std::complex<float>(1, 0));
    EXPECT_EQ(t[0][1].real(), -1.0f);
}

TEST(ConstellationTable, SquareAndCrossBlocks) {
    const auto& t = constellation_table();
    const int four[] = {-3, -1, 3, 1};
    for (unsigned a = 0; a < 16; ++a) {
        // The upper two bits of the label choose the real part and the lower two the imaginary
        // part. Label 6 is 01 10, giving -1 and 3 before scaling.
        EXPECT_FLOAT_EQ(t[3][a].real(), four[a >> 2] * 0.2592725f) << a;
        EXPECT_FLOAT_EQ(t[3][a].imag(), four[a & 3] * 0.2592725f) << a;
    }
    // The low three bits pick the magnitudes, bit 4 negates the real part and bit 3 the imaginary
    // part. Label 26 is 1 1 010, giving -3 and -5. The pair 5, 5 is absent, which cuts the corners
    // off the square and leaves a cross.
    const int mags[8][2] = {{1, 1}, {3, 1}, {3, 5}, {5, 1}, {1, 3}, {3, 3}, {1, 5}, {5, 3}};
    for (unsigned a = 0; a < 32; ++a) {
        EXPECT_FLOAT_EQ(t[4][a].real(), ((a >> 4) & 1 ? -1 : 1) * mags[a & 7][0] * 0.21213203f) << a;
        EXPECT_FLOAT_EQ(t[4][a].imag(), ((a >> 3) & 1 ? -1 : 1) * mags[a & 7][1] * 0.21213203f) << a;
    }
    const int six[] = {-7, -5, -1, -3, 7, 5, 1, 3};
    for (unsigned a = 0; a < 64; ++a) {
        // Three bits go to each axis: label 42 is 101 010, giving 5 and -1 before scaling.
        EXPECT_FLOAT_EQ(t[5][a].real(), six[a >> 3] * 0.16162441f) << a;
        EXPECT_FLOAT_EQ(t[5][a].imag(), six[a & 7] * 0.16162441f) << a;
    }
    // Slots beyond 2^bits stay zero.
    for (size_t b = 1; b <= 5; ++b)
        for (size_t s = size_t{1} << b; s < kConstellationSlots; ++s) EXPECT_EQ(t[b - 1][s], std::complex<float>(0, 0));
    EXPECT_FALSE(constellation_points(0).ok());
    EXPECT_FALSE(constellation_points(7).ok());
    EXPECT_EQ(constellation_points(6).value().size(), 64u);
}

TEST(TrellisTable, ConstraintLengthThreeByHand) {
    const auto& t = trellis_table();
    const int next[4][2] = {{0, 1}, {3, 2}, {1, 0}, {2, 3}};
    const int out[4][2] = {{0, 1}, {1, 0}, {0, 1}, {1, 0}};
    const int pred[4][2] = {{0, 2}, {2, 0}, {3, 1}, {1, 3}};
    // Row s lists the inputs that bring state s back to 0. From state 3, input 0 leads to 2 and
    // input 1 then leads to 0. Two inputs are enough for four states, so the third column is zero.
    const int feedback[4][2] = {{0, 0}, {1, 1}, {1, 0}, {0, 1}};
    for (int s = 0; s < 4; ++s) {
        for (int u = 0; u < 2; ++u) {
            EXPECT_EQ(t.next_state[s][u][0], next[s][u]) << s << "," << u;
            EXPECT_EQ(t.output[s][u][0], out[s][u]) << s << "," << u;
            EXPECT_EQ(t.predecessor[s][u][0], pred[s][u]) << s << "," << u;
        }
        for (int j = 0; j < 2; ++j) EXPECT_EQ(t.feedback[s][j][0], feedback[s][j]) << s << "," << j;
        EXPECT_EQ(t.feedback[s][2][0], 0);
    }
    for (int s = 4; s < 16; ++s) EXPECT_EQ(t.next_state[s][1][0], 0);  // beyond the code's states
}

TEST(TrellisTable, EveryCodeIsAConsistentTrellis) {
    const auto& t = trellis_table();
    for (int c = 0; c < 3; ++c) {
        const int states = 1 << (c + 2);
        for (int s = 0; s < states; ++s)
            for (int u = 0; u < 2; ++u) {
                const int n = t.next_state[s][u][c];
                // This must stop the test, since n is the index into predecessor on the next
                // check.
                ASSERT_LT(n, states);
                // The recorded predecessor of n under u also leads to n under u.
                EXPECT_EQ(t.next_state[t.predecessor[n][u][c]][u][c], n);
            }
    }
    // The middle code has 8 states and leaves the upper half zero, while the last code uses all
    // 16.
    for (int s = 8; s < 16; ++s) EXPECT_EQ(t.next_state[s][1][1], 0);
    EXPECT_NE(t.next_state[15][1][2], 0);
}

}  // namespace
}  // namespace corvane::modem_dsp
