/*
 * Holds the two constant plans of 17 frames and derives band edges and bit rates from them.
 * fm_plan picks the plan, and the other lookups go through it. fm_level turns a plan and a level
 * number into an FmLevel, whose payload and symbol count fm_bit_rate then evaluates. A level
 * outside 1..13 is handled in two ways: fm_level passes on the error of check_fm_level, while
 * fm_bit_rate answers with the rate of level 1.
 */
#include <algorithm>
#include <cmath>
#include <string>

#include "corvane/fm/level.hpp"

namespace corvane::fm {
namespace {

// Rows and records share their index; see FmPlan.
constexpr FmPlan kWidePlan{
    .rows = {{
        {3, 8.6f, 5.29f, -0.4f, 176},
        {3, 8.6f, 5.29f, -0.4f, 176},
        {3, 9.3f, 7.62f, 2.8f, 198},
        {3, 10.0f, 10.77f, 5.6f, 236},
        {3, 10.3f, 14.0f, 7.4f, 289},
        {4, 10.3f, 14.0f, 9.4f, 335},
        {4, 10.3f, 12.32448f, 12.0f, 415},
        {4, 10.2f, 11.76f, 14.2f, 463},
        {4, 10.4f, 12.79f, 15.0f, 526},
        {4, 10.3f, 14.53f, 18.2f, 551},
        {4, 10.3f, 15.83f, 20.4f, 526},
        {5, 10.3f, 15.83f, 22.0f, 500},
        {5, 10.3f, 15.9f, 24.8f, 528},
        {5, 10.3f, 15.9f, 27.2f, 520},
        {3, 8.6f, 5.29f, -0.4f, 176},
        {3, 8.6f, 5.29f, -0.4f, 176},
        {3, 8.6f, 5.29f, -0.4f, 0},
    }},
    .records = {{
        {14, 10, 4, 2, 29, 4, 316},
        {14, 10, 4, 2, 200, 4, 2710},
        {29, 10, 2, 2, 200, 2, 5678},
        {58, 10, 1, 2, 200, 1, 11420},
        {98, 6, 1, 2, 200, 1, 19300},
        {98, 6, 1, 2, 200, 1, 25732},
        {98, 6, 1, 3, 201, 1, 34488},
        {98, 6, 1, 4, 201, 1, 45986},
        {116, 6, 1, 4, 201, 1, 54434},
        {116, 6, 1, 5, 165, 1, 55672},
        {116, 6, 1, 6, 138, 1, 55672},
        {116, 6, 1, 6, 120, 1, 54279},
        {116, 6, 1, 7, 102, 1, 53583},
        {116, 6, 1, 8, 93, 1, 55671},
        {14, 10, 4, 2, 83, 4, 1072},
        {14, 10, 4, 2, 18, 6, 134},
        {14, 10, 4, 2, 69, 4, 876},
    }},
};

// Entries 12 and 13 pass as levels here but hold the same short frame of 2,720 bits, so the rate
// does not keep rising with the level: level 11 gives about 12,750 bit/s, level 12 about 2,313.
constexpr FmPlan kNarrowPlan{
    .rows = {{
        {3, 8.6f, 5.29f, -0.4f, 176},
        {3, 8.6f, 5.29f, -0.4f, 176},
        {3, 9.3f, 7.62f, 2.8f, 198},
        {3, 10.0f, 10.77f, 5.6f, 224},
        {4, 10.0f, 10.77f, 7.6f, 245},
        {4, 9.9f, 9.4844f, 9.8f, 300},
        {4, 9.9f, 9.05f, 11.8f, 335},
        {4, 9.9f, 10.28f, 15.2f, 393},
        {4, 9.9f, 11.2f, 17.4f, 430},
        {5, 9.9f, 11.2f, 19.0f, 465},
        {5, 9.9f, 11.24f, 21.8f, 540},
        {5, 9.9f, 11.18f, 24.0f, 550},
        {3, 10.0f, 10.77f, 5.6f, 0},
        {3, 10.0f, 10.77f, 5.6f, 0},
        {3, 8.6f, 5.29f, -0.4f, 176},
        {3, 8.6f, 5.29f, -0.4f, 176},
        {3, 8.6f, 5.29f, -0.4f, 0},
    }},
    .records = {{
        {14, 10, 4, 2, 29, 4, 316},
        {14, 10, 4, 2, 200, 4, 2710},
        {29, 10, 2, 2, 200, 2, 5678},
        {58, 10, 1, 2, 200, 1, 11420},
        {58, 10, 1, 2, 200, 1, 15226},
        {58, 10, 1, 3, 201, 1, 20408},
        {58, 10, 1, 4, 201, 1, 27212},
        {58, 10, 1, 5, 201, 1, 34018},
        {58, 10, 1, 6, 201, 1, 40824},
        {58, 10, 1, 6, 201, 1, 45927},
        {58, 10, 1, 7, 201, 1, 53583},
        {58, 10, 1, 8, 192, 1, 58455},
        {58, 10, 1, 2, 50, 1, 2720},
        {58, 10, 1, 2, 50, 1, 2720},
        {14, 10, 4, 2, 83, 4, 1072},
        {14, 10, 4, 2, 18, 6, 134},
        {14, 10, 4, 2, 69, 4, 876},
    }},
};

// The band is never narrower than these bins, whatever the plan holds.
constexpr uint32_t kBandLowestBin = 10;
constexpr uint32_t kBandHighestBin = 62;

bool is_level(unsigned level) { return level >= kFmFirstLevel && level <= kFmLastLevel; }

// Level 1 of the plan chosen by `wide`, the stand-in for a level out of range.
FmLevel level_one(bool wide) {
    const FmRecord& one = fm_plan(wide).records[1];
    FmLevel l;
    l.record = FmRecord{14, one.first_bin, one.bin_spacing, one.bits_per_symbol, one.symbols_per_frame, 4, 2710};
    l.row = FmRow{3, 8.6f, 5.29f, -0.4f, 176};
    l.extra = 0;
    // Must lie in 1..13: fm_bit_rate calls itself with this result, and another level out of range
    // would recurse without end.
    l.level = 1;
    l.wide = wide;
    return l;
}

}  // namespace

const FmPlan& fm_plan(bool wide) { return wide ? kWidePlan : kNarrowPlan; }

Result<uint8_t> check_fm_level(unsigned level) {
    // Tested at full width, before the cast: 261 cut to eight bits would be 5 and pass.
    if (!is_level(level)) return fail("FM level " + std::to_string(level) + " is outside 1..13");
    return static_cast<uint8_t>(level);
}

std::pair<double, double> fm_band_edges(bool wide) {
    const FmPlan& plan = fm_plan(wide);
    uint32_t lowest = kBandLowestBin;
    uint32_t highest = kBandHighestBin;
    // Entry 0 is a frame of its own, not part of the band the levels use.
    for (size_t i = 1; i < kFmPlanEntries; ++i) {
        // Entries 14 to 16 are scanned too, but they span bins 10 to 62 (10 + 13 * 4) and so widen
        // nothing. The wide plan comes to bins 6..121, the narrow one to 10..67.
        lowest = std::min(lowest, plan.records[i].first_bin);
        highest = std::max(highest, plan.records[i].last_carrier_bin());
    }
    // Half a bin is added on either side of the outer carriers: for the wide plan 5.5 * 46.875 =
    // 257.8125 Hz and 121.5 * 46.875 = 5695.3125 Hz.
    return {(lowest - 0.5) * kFmBinHz, (highest + 0.5) * kFmBinHz};
}

double fm_bit_rate(const FmLevel& level) {
    if (!is_level(level.level)) return fm_bit_rate(level_one(level.wide));
    // Only whole bytes count: the 55,671 bits of wide level 13 make 6,958 bytes, and the 7 bits
    // left over are dropped.
    const uint32_t bytes = level.record.payload_bits >> 3;
    const double bits_per_frame = std::rint(bytes * kFmBinHz * 8);  // rint: ties to even
    // Wide level 13: 6,958 * 375 = 2,609,250 over 92 * 1.125 = 103.5 gives about 25,210 bit/s. The
    // subtraction is unsigned and precedes the cast, so a record needs at least two symbols.
    return bits_per_frame / (static_cast<double>(level.record.symbols_per_frame - 1) * 1.125);
}

Result<FmLevel> fm_level(bool wide, unsigned level) {
    // A bad level leaves the function here, before it can index the plan.
    const uint8_t l = TRY(check_fm_level(level));
    const FmPlan& plan = fm_plan(wide);
    // Record and row have no default values, so both must be assigned below; extra keeps its
    // default of 0.
    FmLevel out;
    out.record = plan.records[l];
    out.row = plan.rows[l];
    out.level = l;
    out.wide = wide;
    return out;
}

}  // namespace corvane::fm
