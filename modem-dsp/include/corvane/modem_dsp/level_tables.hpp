// Per-level frame maps of the HF modem: where the coded and information bits
// go, and where the known symbols sit. Table set 0 draws them from the fixed
// generator; table set 1 parses them from the stored level data.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "corvane/base/result.hpp"
#include "corvane/modem_dsp/level_geometry.hpp"

namespace corvane::modem_dsp {

enum class TableSet : uint8_t { generated = 0, stored = 1 };

inline constexpr size_t kKnownSlots = 24;

struct LevelTables {
    std::vector<uint32_t> coded_perm;
    std::vector<uint32_t> info_perm;
    // FSK levels: rows lists of symbols_per_row - 1 entries.
    std::vector<std::vector<uint8_t>> hop_bins;
    std::vector<std::vector<uint8_t>> known_mask;
    std::vector<std::array<int16_t, kKnownSlots>> known_positions;
    std::vector<std::vector<uint8_t>> known_values;
    // PSK and OFDM levels: last_row + 1 masks of symbols_per_row + 1 entries,
    // and the known positions of each row from first_row to last_row.
    std::vector<std::vector<uint8_t>> row_mask;
    std::vector<std::vector<int16_t>> row_positions;

    bool operator==(const LevelTables&) const = default;
};

// The empty (all zero) record of a level's shape.
LevelTables empty_level_tables(const LevelGeometry& g);

// Table set 0 of a bandwidth, from the fixed level seed.
Result<std::vector<LevelTables>> generate_level_tables(size_t bandwidth);
Result<std::vector<LevelTables>> generate_level_tables(std::span<const LevelGeometry, kLevels> geometries);

// Big-endian 16-bit words, level blocks 1..17 and one word more. The flag puts
// the information permutation first (the stored data always has it set).
Result<std::vector<LevelTables>> parse_level_data(size_t bandwidth, std::span<const uint8_t> data,
                                                  bool info_first = true);
Result<std::vector<LevelTables>> parse_level_data(std::span<const LevelGeometry, kLevels> geometries,
                                                  std::span<const uint8_t> data, bool info_first = true);

// The 17 tables of (bandwidth 0..2, table set), built once on first use.
Result<std::span<const LevelTables>> level_tables(size_t bandwidth, TableSet set);

// 65,000 phase indices 0..128 from the phase seed: table set 0's row and
// carrier tables. Built once.
inline constexpr size_t kSyntheticPhaseEntries = 65'000;
std::span<const uint32_t> synthetic_phase_table();
std::vector<uint32_t> build_synthetic_phase_table();

}  // namespace corvane::modem_dsp
