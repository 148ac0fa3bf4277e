// The HF modem's speed levels: one constant record per level and bandwidth,
// and the frame geometry derived from it, which fixes the shape of every
// other per-level table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "corvane/base/result.hpp"

namespace corvane::modem_dsp {

// Frame timing is counted at this rate.
inline constexpr double kHfSampleRate = 3000;

inline constexpr size_t kBandwidths = 3;  // index 0 = 500 Hz, 1 = 2300 Hz, 2 = 2750 Hz
inline constexpr size_t kLevels = 17;

enum class Family : uint8_t { fsk = 0, psk = 1, ofdm = 2 };

struct LevelRecord {
    double measure_a;
    double measure_b;
    double measure_c;
    double tone_spacing_hz;  // PSK levels; 0 for the others
    int16_t symbols_per_row;
    uint16_t aux_word;
    uint8_t bits_per_symbol;
    uint8_t rate_index;  // 0 uncoded, 2..10 the code rates
    uint8_t known_per_row;
    uint8_t first_row;  // OFDM: the FFT bin of the first carrier
    uint8_t rows;       // tones (PSK), carriers (OFDM), 1 (FSK)
    uint8_t samples_per_symbol;
    uint8_t first_bin;  // FSK hop range; 0 for the others
    uint8_t last_bin;
    uint8_t bin_step;
    uint8_t fsk;
    uint8_t alt_flag;
};

struct LevelGeometry {
    uint64_t level;
    uint64_t bits_per_symbol;
    uint64_t rate_index;
    uint64_t known_per_row;
    uint64_t first_row;
    uint64_t rows;
    uint64_t samples_per_symbol;
    uint64_t first_bin;
    uint64_t last_bin;
    uint64_t bin_step;
    uint64_t tag;
    uint64_t symbols_per_row;
    uint64_t data_symbols;
    uint64_t coded_bits;
    uint64_t info_bits;
    uint64_t row_step;  // 1 for PSK and OFDM, 0 for FSK
    uint64_t last_row;
    uint64_t pilot_symbols;
    uint64_t overhead_symbols;
    uint64_t preamble_symbols;
    uint64_t bin_span;
    double tone_spacing_hz;
    float guard;
    float measure_a;
    float measure_b;
    float measure_c;
    float measure_sum;
    uint16_t aux_word;
    Family family;
    uint8_t alt_flag;
};

// The 17 records of a bandwidth (index 0..2), in level order.
const std::array<LevelRecord, kLevels>& level_records(size_t bandwidth);

// Fails only on records outside the modem's own (an unknown code rate, a
// frame too long for its counters).
Result<LevelGeometry> level_geometry(const LevelRecord& record, uint64_t level);
Result<std::array<LevelGeometry, kLevels>> build_level_geometries(const std::array<LevelRecord, kLevels>& records);

// The 17 geometries of a bandwidth; all three are built together on first use.
Result<std::span<const LevelGeometry, kLevels>> level_geometries(size_t bandwidth);

}  // namespace corvane::modem_dsp
