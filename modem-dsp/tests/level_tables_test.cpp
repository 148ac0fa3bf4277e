/*
 * Checks the generator behind table set 0 and parse_level_data, which reads the stored layout. The
 * generator tests compare set 0 with fixed numbers and with the rules that its masks, positions
 * and permutations must satisfy together. The parser tests use kTinyData, small enough to check by
 * hand against tiny_geometries, and then set 0 written out by test_blobs and read back. Geometry
 * and data have to match, because the layout carries no lengths of its own.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "blob_writer.hpp"
#include "corvane/modem_dsp/hf_tables.hpp"

namespace corvane::modem_dsp {
namespace {

std::span<const LevelTables> set0(size_t bw) { return level_tables(bw, TableSet::generated).value(); }
const LevelGeometry& geometry(size_t bw, size_t level) { return level_geometries(bw).value()[level - 1]; }

// Sorted, a permutation of 0..n-1 has each value at its own index; a gap, a duplicate or a value
// of n or more breaks that. An empty vector passes.
bool is_permutation_of_range(const std::vector<uint32_t>& v) {
    std::vector<uint32_t> s = v;
    std::sort(s.begin(), s.end());
    for (size_t i = 0; i < s.size(); ++i)
        if (s[i] != i) return false;
    return true;
}

TEST(GeneratedLevelTables, FirstLevelFromTheFixedSeed) {
    const LevelTables& t = set0(0)[0];
    const std::vector<uint32_t> coded_start(t.coded_perm.begin(), t.coded_perm.begin() + 8);
    const std::vector<uint32_t> info_start(t.info_perm.begin(), t.info_perm.begin() + 8);
    // The first value is the draw from kLevelSeed over 300 coded bits, floor(0.4078 * 300) = 122.
    // The information permutation comes from a different state: the same one over 96 would give
    // 39, not 49.
    EXPECT_EQ(coded_start, (std::vector<uint32_t>{122, 33, 200, 280, 154, 22, 48, 158}));
    EXPECT_EQ(info_start, (std::vector<uint32_t>{49, 32, 35, 46, 43, 72, 66, 8}));
    EXPECT_EQ(draw_index(kLevelSeed, 300, 300).value().state, 7'799'051u);
}

TEST(GeneratedLevelTables, FskKnownSymbolsSpreadOverTheRow) {
    const LevelTables& t = set0(0)[0];  // 500 Hz level 1: 125 symbols per row
    // 125 / 24 is about 5.2, so the known symbols lie 5 apart, with three gaps of 6 to take up the
    // remainder.
    const std::array<int16_t, 24> want{6,  11, 16, 21, 26, 31, 36, 42,  47,  52,  57,  62,
                                       67, 72, 77, 83, 88, 93, 98, 103, 108, 113, 118, 124};
    ASSERT_EQ(t.known_positions.size(), 1u);
    EXPECT_EQ(t.known_positions[0], want);
    ASSERT_EQ(t.known_mask[0].size(), 124u);
    // Positions count symbols from 1 and symbol 1 has no mask entry, so entry q stands for symbol
    // q + 2: the first known symbol, 6, is entry 4, and 125 symbols leave 124 entries.
    for (size_t q = 0; q < 124; ++q) {
        const bool known = std::find(want.begin(), want.end(), static_cast<int16_t>(q + 2)) != want.end();
        EXPECT_EQ(t.known_mask[0][q], known ? 1 : 0) << q;
        EXPECT_LT(t.known_values[0][q], known ? 8 : 1) << q;  // 3 bits, no shift; 0 where unknown
    }
    // Hops over bins 54..74 in steps of 2, even symbols one bin up: 54..75.
    for (uint8_t bin : t.hop_bins[0]) {
        EXPECT_GE(bin, 54);
        EXPECT_LE(bin, 75);
    }
    // FSK levels fill the hop and known-symbol fields; the row fields belong to the other
    // families.
    EXPECT_TRUE(t.row_mask.empty());
    EXPECT_TRUE(t.row_positions.empty());
}

TEST(GeneratedLevelTables, FourBitFskValuesAreShifted) {
    const LevelTables& t = set0(1)[3];  // 2300 Hz level 4: 4 bits per symbol
    bool odd_seen = false;
    for (size_t q = 0; q < t.known_values[0].size(); ++q) {
        if (t.known_values[0][q] % 2) odd_seen = true;
        EXPECT_LT(t.known_values[0][q], 16);
    }
    // Three bits shifted up by one give 0, 2, .. 14: below 16 and never odd.
    EXPECT_FALSE(odd_seen);
    for (uint8_t bin : t.hop_bins[0]) {  // step 1: bins 9..24, no offset
        EXPECT_GE(bin, 9);
        EXPECT_LE(bin, 24);
    }
}

TEST(GeneratedLevelTables, RowMapsOfPskAndOfdmLevels) {
    struct Case {
        size_t bw, level;
    };
    for (const Case c : {Case{0, 4}, Case{0, 7}, Case{1, 10}, Case{1, 15}, Case{2, 17}}) {
        const LevelGeometry& g = geometry(c.bw, c.level);
        const LevelTables& t = set0(c.bw)[c.level - 1];
        SCOPED_TRACE(testing::Message() << c.bw << "/" << c.level);
        const bool pilots = g.pilot_symbols > 0;
        // row_mask is indexed by absolute row and so includes empty rows before first_row, while
        // row_positions starts at first_row; hence the subtraction below.
        ASSERT_EQ(t.row_mask.size(), g.last_row + 1);
        ASSERT_EQ(t.row_positions.size(), g.rows);
        for (uint64_t j = 0; j < g.first_row; ++j)
            EXPECT_EQ(std::count(t.row_mask[j].begin(), t.row_mask[j].end(), 1), 0);
        for (uint64_t j = g.first_row; j <= g.last_row; ++j) {
            const auto& positions = t.row_positions[j - g.first_row];
            EXPECT_EQ(positions.size(), g.known_per_row);
            EXPECT_EQ(std::count(t.row_mask[j].begin(), t.row_mask[j].end(), 1), static_cast<long>(g.known_per_row));
            for (int16_t p : positions) {
                EXPECT_EQ(t.row_mask[j][p], 1);
                if (pilots) {
                    // Even rows allow positions 3, 11, 19 and so on, odd rows 4, 12, 20, so the
                    // pattern moves by one symbol from row to row.
                    EXPECT_EQ((p - 3 - static_cast<int>(j % 2)) % 8, 0) << p;  // between the pilots
                } else {
                    EXPECT_GE(p, 5);
                }
            }
        }
        EXPECT_TRUE(t.hop_bins.empty());
        EXPECT_TRUE(is_permutation_of_range(t.coded_perm));
        EXPECT_EQ(t.coded_perm.size(), g.coded_bits);
        EXPECT_EQ(t.info_perm.size(), g.info_bits);
    }
}

TEST(GeneratedLevelTables, EveryLevelOfEveryBandwidthGenerates) {
    for (size_t bw = 0; bw < kBandwidths; ++bw) {
        auto tables = generate_level_tables(bw);
        ASSERT_TRUE(tables.ok()) << tables.error();
        ASSERT_EQ(tables.value().size(), kLevels);
        for (size_t l = 0; l < kLevels; ++l) {
            EXPECT_TRUE(is_permutation_of_range(tables.value()[l].info_perm)) << bw << "/" << l + 1;
            // Fresh tables are compared with the shared ones, so a generator that depended on more
            // than its fixed seed could show up here.
            EXPECT_EQ(tables.value()[l], set0(bw)[l]);  // the same on every build
        }
    }
}

TEST(LevelTables, CellsAreBuiltOnceAndCheckTheBandwidth) {
    EXPECT_EQ(set0(2).data(), set0(2).data());
    EXPECT_FALSE(level_tables(3, TableSet::generated).ok());
    EXPECT_EQ(synthetic_phase_table().data(), synthetic_phase_table().data());
    const auto phases = synthetic_phase_table();
    ASSERT_EQ(phases.size(), kSyntheticPhaseEntries);
    // (state * 129) >> 24 with a state below 2^24 gives 0..128, so each entry fits in a byte,
    // which blobs_from_set0 relies on.
    EXPECT_LE(*std::max_element(phases.begin(), phases.end()), 128u);
    EXPECT_EQ(phases[0], (uint64_t{lcg_next(kPhaseSeed)} * 129) >> 24);
}

// Tiny geometries for hand-made level data: level 1 FSK with two rows, level
// 2 PSK on rows 1..2, levels 3..17 empty.
std::array<LevelGeometry, kLevels> tiny_geometries() {
    std::array<LevelGeometry, kLevels> g{};
    for (auto& x : g) {
        // A row of one symbol has no stored mask entries, and with no bits and no known symbols
        // such a level takes no bytes at all.
        x.family = Family::psk;
        x.row_step = 1;
        x.symbols_per_row = 1;
    }
    g[0] = LevelGeometry{};
    g[0].family = Family::fsk;
    g[0].rows = 2;
    g[0].symbols_per_row = 4;
    g[0].known_per_row = 2;
    g[0].info_bits = 2;
    g[0].coded_bits = 3;
    g[1].rows = 2;
    g[1].first_row = 1;
    g[1].last_row = 2;
    g[1].symbols_per_row = 4;
    g[1].known_per_row = 1;
    g[1].info_bits = 1;
    g[1].coded_bits = 2;
    return g;
}

std::vector<uint8_t> words(std::initializer_list<uint16_t> w) {
    std::vector<uint8_t> out;
    for (uint16_t v : w) {
        out.push_back(static_cast<uint8_t>(v >> 8));
        out.push_back(static_cast<uint8_t>(v));
    }
    return out;
}

// Level 1 takes 5 + 6 + 4 + 12 = 27 words and level 2 takes 3 + 2 + 6 = 11, so the levels end at
// byte 76 and the last word makes 78. The length tests count on these numbers.
const std::vector<uint8_t> kTinyData = words({
    1,      0,  2,  0,      1,           // level 1: information, then coded permutation
    10,     20, 11, 21,     12, 22,      // hop bins, symbol by symbol, both rows of a symbol together
    1,      3,  2,  4,                   // known positions, row by row
    1,      5,  0,  0,      1,  7,       // row 0: (mask, value) per symbol
    0,      0,  1,  0x0106, 0,  0,       // row 1: only the low byte counts
    0,      1,  0,                       // level 2: information, then coded permutation
    3,      4,                           // row positions of rows 1 and 2
    0,      1,  0,  0,      0,  0x0201,  // row masks of rows 1 and 2, from symbol 2 on
    0xF279,                              // the word after level 17
});

TEST(ParseLevelData, PlacesEveryFieldOfAHandMadeFile) {
    const auto g = tiny_geometries();
    auto parsed = parse_level_data(g, kTinyData);
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    const auto& fsk = parsed.value()[0];
    EXPECT_EQ(fsk.info_perm, (std::vector<uint32_t>{1, 0}));
    EXPECT_EQ(fsk.coded_perm, (std::vector<uint32_t>{2, 0, 1}));
    // Stored by symbol, kept by row: 10, 20, 11, 21, 12, 22 becomes 10, 11, 12 and 20, 21, 22.
    EXPECT_EQ(fsk.hop_bins, (std::vector<std::vector<uint8_t>>{{10, 11, 12}, {20, 21, 22}}));
    EXPECT_EQ(fsk.known_positions[0][0], 1);
    EXPECT_EQ(fsk.known_positions[0][1], 3);
    EXPECT_EQ(fsk.known_positions[1][1], 4);
    EXPECT_EQ(fsk.known_positions[1][2], 0);  // slots past k stay 0
    EXPECT_EQ(fsk.known_mask, (std::vector<std::vector<uint8_t>>{{1, 0, 1}, {0, 1, 0}}));
    EXPECT_EQ(fsk.known_values, (std::vector<std::vector<uint8_t>>{{5, 0, 7}, {0, 6, 0}}));
    const auto& psk = parsed.value()[1];
    EXPECT_EQ(psk.info_perm, (std::vector<uint32_t>{0}));
    EXPECT_EQ(psk.coded_perm, (std::vector<uint32_t>{1, 0}));
    EXPECT_EQ(psk.row_positions, (std::vector<std::vector<int16_t>>{{3}, {4}}));
    // Five entries per row for four symbols: entries 0 and 1 are not stored and stay 0, and row 0
    // lies before first_row. The ones at 3 and 4 agree with the row positions.
    EXPECT_EQ(psk.row_mask, (std::vector<std::vector<uint8_t>>{{0, 0, 0, 0, 0}, {0, 0, 0, 1, 0}, {0, 0, 0, 0, 1}}));
}

TEST(ParseLevelData, CodedFirstWhenTheFlagIsClear) {
    auto parsed = parse_level_data(tiny_geometries(), kTinyData, false);
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    // The same five words split the other way: 1, 0, 2 and then 0, 1. Both orders take 10 bytes,
    // so the fields after them do not move.
    EXPECT_EQ(parsed.value()[0].coded_perm, (std::vector<uint32_t>{1, 0, 2}));
    EXPECT_EQ(parsed.value()[0].info_perm, (std::vector<uint32_t>{0, 1}));
}

TEST(ParseLevelData, LengthErrors) {
    const auto g = tiny_geometries();
    struct Case {
        size_t keep;  // bytes of kTinyData
        std::string want;
    };
    const size_t full = kTinyData.size();  // 78 bytes: 76 of levels, one word more
    // The message gives the end of the field being read. With no bytes that is 4, after level 1's
    // two information words; with 4 bytes it is 10, after the three coded words. When just the
    // last word is missing or cut, the levels are complete and the other message appears.
    const Case cases[] = {
        {full - 2, "level data: 17 levels end at 76, the file at 76 (want 2 more)"},
        {full - 1, "level data: 17 levels end at 76, the file at 77 (want 2 more)"},
        {full - 8, "level data ends at 70 of 76 bytes"},  // inside level 2's masks
        {4, "level data ends at 4 of 10 bytes"},          // inside level 1's coded permutation
        {0, "level data ends at 0 of 4 bytes"},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> cut(kTinyData.begin(), kTinyData.begin() + c.keep);
        auto parsed = parse_level_data(g, cut);
        ASSERT_FALSE(parsed.ok()) << c.keep;
        EXPECT_EQ(parsed.error(), c.want);
    }
    std::vector<uint8_t> longer = kTinyData;
    longer.push_back(0);
    longer.push_back(0);
    EXPECT_EQ(parse_level_data(g, longer).error(), "level data: 17 levels end at 76, the file at 80 (want 2 more)");
}

TEST(ParseLevelData, TooManyKnownSymbolsFails) {
    auto g = tiny_geometries();
    g[0].level = 1;
    // known_positions has 24 slots per row, so a count of 25 has to be refused. The level is set
    // above because the message names it.
    g[0].known_per_row = 25;
    EXPECT_EQ(parse_level_data(g, kTinyData).error(), "level 1: 25 known symbols per row");
}

// Where level 5 starts in a bandwidth's level data: levels 1..4 written alone.
size_t level5_offset(size_t bw) {
    std::array<LevelGeometry, kLevels> first4{};
    auto all = level_geometries(bw).value();
    std::copy(all.begin(), all.begin() + 4, first4.begin());
    for (size_t i = 4; i < kLevels; ++i) {
        first4[i].family = Family::psk;
        first4[i].symbols_per_row = 1;
        first4[i].row_step = 1;
    }
    return test_blobs::write_level_data(first4, set0(bw), 0).size() - 2;
}

TEST(ParseLevelData, TableSetZeroWrittenInTheStoredLayoutReadsBack) {
    const size_t sizes[kBandwidths] = {187'394, 720'716, 872'206};
    // Where level 5's tables end, so where a file cut inside them should have gone on to.
    const size_t level5_ends[kBandwidths] = {157'976, 631'468, 775'444};
    for (size_t bw = 0; bw < kBandwidths; ++bw) {
        const auto data = test_blobs::write_level_data(level_geometries(bw).value(), set0(bw), 0xA9);
        EXPECT_EQ(data.size(), sizes[bw]);
        auto parsed = parse_level_data(bw, data);
        ASSERT_TRUE(parsed.ok()) << parsed.error();
        for (size_t l = 0; l < kLevels; ++l) EXPECT_EQ(parsed.value()[l], set0(bw)[l]) << bw << "/" << l + 1;

        // One word short, not one byte: the levels are complete and the trailing word is missing,
        // so both numbers in the message are equal.
        const std::vector<uint8_t> short_by_one(data.begin(), data.end() - 2);
        EXPECT_EQ(parse_level_data(bw, short_by_one).error(), "level data: 17 levels end at " +
                                                                  std::to_string(sizes[bw] - 2) + ", the file at " +
                                                                  std::to_string(sizes[bw] - 2) + " (want 2 more)");

        const std::vector<uint8_t> cut(data.begin(), data.begin() + level5_offset(bw) + 10);
        auto r = parse_level_data(bw, cut);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), "level data ends at " + std::to_string(cut.size()) + " of " +
                                 std::to_string(level5_ends[bw]) + " bytes");
    }
}

}  // namespace
}  // namespace corvane::modem_dsp
