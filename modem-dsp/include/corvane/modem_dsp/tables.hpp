// HF mode entries: everything the modem tables hold for one bandwidth and one
// table set, handed out by `mode_entry` and built once on first use. The demo
// engine reads a level entry's `family`, `points` and `bits_per_symbol`.
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "corvane/base/once_cell.hpp"
#include "corvane/base/result.hpp"
#include "corvane/modem_dsp/hf_tables.hpp"
#include "corvane/modem_dsp/table_set.hpp"

namespace corvane::modem_dsp {

inline constexpr size_t kBitSequenceLength = 150'000;
inline constexpr size_t kReferenceRows = 471;
inline constexpr size_t kReferenceRowLength = 13;
inline constexpr size_t kCarrierLength = 155;  // a lead element, then 154 phases
inline constexpr size_t kPilotsPerCarrier = 20;

// Constellation slots: six blocks (1..6 bits) of 64 (in-phase, quadrature).
inline constexpr size_t kConstellationSlots = 64;
using ConstellationTable = std::array<std::array<std::complex<float>, kConstellationSlots>, 6>;
const ConstellationTable& constellation_table();
// The ideal points of 1..6 bits per symbol (2^bits of them), or an error.
Result<std::span<const std::complex<float>>> constellation_points(size_t bits_per_symbol);

// Trellis of the three rate-1/2 convolutional codes (constraint lengths 3, 4
// and 5, the code index innermost); 480 signed 16-bit values in all.
struct TrellisTable {
    std::array<std::array<std::array<int16_t, 3>, 4>, 16> feedback;     // [state][tap j][code]
    std::array<std::array<std::array<int16_t, 3>, 2>, 16> next_state;   // [state][input][code]
    std::array<std::array<std::array<int16_t, 3>, 2>, 16> output;       // [state][input][code]
    std::array<std::array<std::array<int16_t, 3>, 2>, 16> predecessor;  // [state][input][code]
};
static_assert(sizeof(TrellisTable) == 480 * sizeof(int16_t));
const TrellisTable& trellis_table();

// Inverse Gray codes of 0..15 for 2, 3 and 4 bits (0 outside the width).
using GrayMap = std::array<std::array<uint8_t, 3>, 16>;
GrayMap gray_map();

struct LevelEntry {
    std::vector<double> tones_hz;  // PSK levels
    std::vector<uint64_t> coded_perm;
    std::vector<uint64_t> info_perm;
    std::vector<uint64_t> hop_bins;  // FSK levels: the first row of each
    std::vector<uint64_t> known_mask;
    std::vector<uint64_t> known_values;
    std::vector<std::complex<double>> points;  // the ideal constellation
    std::vector<uint64_t> carrier_bins;        // OFDM levels
    // One empty cell per row for a list built on first use; nothing fills them yet.
    std::vector<OnceCell<std::vector<std::complex<double>>>> row_cells;
    const LevelTables* tables = nullptr;
    uint64_t bandwidth = 0;
    uint64_t level = 0;
    uint64_t bits_per_symbol = 0;
    uint64_t tag = 0;
    uint64_t rate_index = 0;
    uint64_t info_bits = 0;
    uint64_t coded_bits = 0;
    uint64_t data_symbols = 0;
    uint64_t symbols_per_row = 0;
    uint64_t rows = 0;
    uint64_t samples_per_symbol = 0;
    uint64_t preamble_symbols = 0;
    uint64_t first_bin = 0;
    uint64_t bin_span = 0;
    uint64_t bin_step = 0;
    Family family = Family::fsk;
};

using Carrier = std::array<std::complex<double>, kCarrierLength>;

struct ModeEntry {
    std::vector<uint8_t> bits;  // 0 or 1 each
    std::vector<std::array<std::complex<double>, kReferenceRowLength>> reference_rows;
    std::vector<Carrier> carrier_sequences;  // one per OFDM carrier, in bin order
    std::vector<Carrier> carrier_pilots;
    std::vector<std::shared_ptr<const LevelEntry>> levels;  // levels 1..17
    const TrellisTable* trellis = nullptr;
    uint64_t bandwidth = 0;
    GrayMap gray_map{};
    uint64_t first_carrier = 0;
    TableSet table_set = TableSet::generated;

    // Level 1..17; nullptr outside.
    const LevelEntry* level(size_t level) const;
};

// "500", "2300", "2750" exactly (no trimming) to 0, 1, 2.
std::optional<size_t> parse_bandwidth(std::string_view text);

// The entry of a bandwidth given as text, built once per (bandwidth, set).
Result<std::shared_ptr<const ModeEntry>> mode_entry(std::string_view bandwidth, TableSet set);
Result<std::shared_ptr<const ModeEntry>> mode_entry_set0(std::string_view bandwidth);

std::vector<std::array<std::complex<double>, kReferenceRowLength>> build_reference_rows(
    std::span<const uint32_t> row_table);

// Builders. The forms with explicit inputs build from given phase tables and
// level tables; the others fetch the inputs of the table set.
Result<std::shared_ptr<const ModeEntry>> build_mode_entry(size_t bandwidth, TableSet set);
Result<std::shared_ptr<const ModeEntry>> build_mode_entry(size_t bandwidth, TableSet set, const PhaseTables& phases,
                                                          std::span<const LevelTables> levels);
Result<std::shared_ptr<const LevelEntry>> build_level_entry(size_t bandwidth, size_t level, TableSet set);
Result<std::shared_ptr<const LevelEntry>> build_level_entry(size_t bandwidth, size_t level, const LevelTables& tables);

}  // namespace corvane::modem_dsp
