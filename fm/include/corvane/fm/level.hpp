// The FM modem's speed levels: the narrow and wide level plans, the band and
// bit rate they give, the ideal constellations, and the two FM settings words
// (bandwidth name, busy-detector setting) the rest of the program reads.
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "corvane/base/result.hpp"

namespace corvane::fm {

// FFT bins of the FM modem: 48,000 samples per second over 1,024 points.
inline constexpr double kFmBinHz = 46.875;

// Lowest and highest speed level of either plan.
inline constexpr uint8_t kFmFirstLevel = 1;
inline constexpr uint8_t kFmLastLevel = 13;

// One plan entry: the frame's carriers and payload.
struct FmRecord {
    uint32_t carriers;
    uint32_t first_bin;    // bin of the first carrier
    uint32_t bin_spacing;  // carrier spacing in bins
    uint32_t bits_per_symbol;
    uint32_t symbols_per_frame;
    uint32_t aux_count;
    uint32_t payload_bits;  // of one frame

    uint32_t last_carrier_bin() const { return first_bin + (carriers - 1) * bin_spacing; }
    bool operator==(const FmRecord&) const = default;
};

// Further figures that travel with a level; nothing here interprets them.
struct FmRow {
    uint32_t row_word1;
    float row_figure1;
    float row_figure2;
    float row_figure3;
    uint32_t row_word2;
    bool operator==(const FmRow&) const = default;
};

// Index 1..13 are the levels; 0 and 14..16 are further frames that are no level.
inline constexpr size_t kFmPlanEntries = 17;
struct FmPlan {
    std::array<FmRow, kFmPlanEntries> rows;
    std::array<FmRecord, kFmPlanEntries> records;
};

// What fm_bit_rate takes: one level of one plan.
struct FmLevel {
    FmRecord record;
    FmRow row;
    float extra = 0;  // 0, or 1.7 where the caller sets it
    uint8_t level = 0;
    bool wide = false;  // the level belongs to the wide plan
};

enum class FmBandwidth : uint8_t { narrow = 0, wide = 1, none = 2 };
enum class FmBusy : uint8_t { off = 0, low = 1, normal = 2, high = 3, none = 255 };

const FmPlan& fm_plan(bool wide);

// The level when it lies in 1..13; any other level is a caller's fault.
Result<uint8_t> check_fm_level(unsigned level);

// (low Hz, high Hz) of the band the plan occupies, never narrower than bins 10..62.
std::pair<double, double> fm_band_edges(bool wide);

// Bit rate in bit/s; a level outside 1..13 is answered as level 1 of its plan.
double fm_bit_rate(const FmLevel& level);

// The level `level` (1..13) of the chosen plan, ready for fm_bit_rate.
Result<FmLevel> fm_level(bool wide, unsigned level);

// Ideal points for a number of bits per symbol (0..8); above 8 an empty list.
// Built once on first use, then read without locking.
const std::vector<std::complex<double>>& fm_constellation(size_t bits_per_symbol);

// The nine entries of the FM constellation table (0..8 bits per symbol), built
// afresh; fm_constellation keeps one copy.
inline constexpr size_t kFmConstellations = 9;
std::array<std::vector<std::complex<double>>, kFmConstellations> build_fm_constellations();

// "n", "nbfm", "narrow" / "w", "wide", "wbfm" in any ASCII case, not trimmed.
FmBandwidth parse_fm_bandwidth(std::string_view text);

// "off", "low", "normal", "high" in any ASCII case, white space around ignored.
FmBusy parse_fm_busy(std::string_view text);

}  // namespace corvane::fm
