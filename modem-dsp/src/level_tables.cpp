/*
 * Hands out the frame maps of all levels of a bandwidth, from the stored set or the generated one,
 * and a synthetic phase table. The generated maps have one cell per bandwidth and are built when
 * first asked for; the span returned points into that cell. empty_level_tables fixes the shape of
 * the maps, which are then filled in by whoever reads or draws the contents.
 */
#include "corvane/modem_dsp/level_tables.hpp"

#include <string>

#include "corvane/base/once_cell.hpp"
#include "corvane/modem_dsp/level_generator.hpp"
#include "corvane/modem_dsp/table_set.hpp"

namespace corvane::modem_dsp {

// FSK maps are h - 1 columns wide and count symbols from 0. Row masks are h + 1 wide, so a column
// number up to h serves as the index without a shift. The permutations and row_positions are left
// empty.
LevelTables empty_level_tables(const LevelGeometry& g) {
    LevelTables t;
    const size_t h = g.symbols_per_row;
    if (g.family == Family::fsk) {
        t.hop_bins.assign(g.rows, std::vector<uint8_t>(h - 1, 0));
        t.known_mask.assign(g.rows, std::vector<uint8_t>(h - 1, 0));
        t.known_positions.assign(g.rows, std::array<int16_t, kKnownSlots>{});
        t.known_values.assign(g.rows, std::vector<uint8_t>(h - 1, 0));
    } else {
        // Rows below first_row stay all zero: masks are indexed by row number.
        t.row_mask.assign(g.last_row + 1, std::vector<uint8_t>(h + 1, 0));
    }
    return t;
}

Result<std::span<const LevelTables>> level_tables(size_t bandwidth, TableSet set) {
    if (bandwidth >= kBandwidths) return fail("bandwidth index " + std::to_string(bandwidth) + " is out of range");
    if (set == TableSet::stored) return stored_tables().level_tables(bandwidth);
    static const std::array<OnceCell<std::vector<LevelTables>>, kBandwidths> generated;
    const auto& r = generated[bandwidth].get_or_init([&] { return generate_level_tables(bandwidth); });
    TRY(r.status());
    return std::span<const LevelTables>(r.value());
}

std::vector<uint32_t> build_synthetic_phase_table() {
    std::vector<uint32_t> t = lcg_values(kPhaseSeed, kSyntheticPhaseEntries);
    for (uint32_t& z : t) z = static_cast<uint32_t>((uint64_t{z} * 129) >> 24);  // 0..128
    return t;
}

std::span<const uint32_t> synthetic_phase_table() {
    static const std::vector<uint32_t> table = build_synthetic_phase_table();
    return table;
}

}  // namespace corvane::modem_dsp
