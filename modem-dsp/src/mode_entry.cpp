/*
 * Gathers what the modem looks up for one bandwidth and table set into a single shared entry.
 * mode_entry turns the bandwidth name into an index and keeps one entry per set and bandwidth in
 * static cells. On first use build_mode_entry fetches the phase and level tables, then derives the
 * bit sequence, reference rows, carrier sequences and one entry per level. Level entries keep a
 * pointer to the level tables they came from, so those tables must outlive them. A failed step
 * returns its error and no partly filled entry.
 */
#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#include "corvane/modem_dsp/tables.hpp"

namespace corvane::modem_dsp {
namespace {

// OFDM carriers sit around this FFT bin.
constexpr uint64_t kCentreBin = 32;
constexpr double kCentreToneHz = 1500;

// A phase index counts 128ths of a turn; 128 is the same phase as 0.
double phase_angle(uint32_t v) { return 2 * std::numbers::pi * (v % 128) / 128; }

// Five carriers start at bin 30 and end at 34, evenly about the centre. Four start at 31 and end
// at 34, so the odd one out lies above it.
uint64_t first_carrier_bin(uint64_t carriers) { return kCentreBin - (carriers - 1) / 2; }

std::vector<uint64_t> widened(const std::vector<uint32_t>& v) { return {v.begin(), v.end()}; }
std::vector<uint64_t> widened(const std::vector<uint8_t>& v) { return {v.begin(), v.end()}; }

// Level tables handed in from outside must have the level's shape.
bool shape_matches(const LevelGeometry& g, const LevelTables& t) {
    // A blank set from empty_level_tables serves as the pattern, so a change of shape there is
    // followed here. Sizes are compared, not contents.
    const LevelTables e = empty_level_tables(g);
    auto same_rows = [](const auto& a, const auto& b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i].size() != b[i].size()) return false;
        return true;
    };
    return t.coded_perm.size() == g.coded_bits && t.info_perm.size() == g.info_bits &&
           same_rows(t.hop_bins, e.hop_bins) && same_rows(t.known_mask, e.known_mask) &&
           same_rows(t.known_values, e.known_values) && t.known_positions.size() == e.known_positions.size() &&
           same_rows(t.row_mask, e.row_mask);
}

Result<PhaseTables> phase_tables_of(TableSet set) {
    if (set == TableSet::stored) return load_table_set();
    const auto synthetic = synthetic_phase_table();
    // In the generated set one table serves as both the row table and the carrier table.
    return PhaseTables{synthetic, synthetic};
}

}  // namespace

// Levels count from 1; 0 or a number past the last level gives a null pointer.
const LevelEntry* ModeEntry::level(size_t l) const {
    return l >= 1 && l <= levels.size() ? levels[l - 1].get() : nullptr;
}

// Only these exact texts match, so "500 Hz" gives no value. The result is the index used for every
// table kept by bandwidth.
std::optional<size_t> parse_bandwidth(std::string_view text) {
    if (text == "500") return 0;
    if (text == "2300") return 1;
    if (text == "2750") return 2;
    return std::nullopt;
}

std::vector<std::array<std::complex<double>, kReferenceRowLength>> build_reference_rows(
    std::span<const uint32_t> row_table) {
    std::vector<std::array<std::complex<double>, kReferenceRowLength>> rows(kReferenceRows);
    for (size_t r = 0; r < kReferenceRows; ++r)
        for (size_t k = 0; k < kReferenceRowLength; ++k) {
            // Nothing checks the position here: row_table must reach the last entry of the last
            // row, which build_mode_entry makes sure of before it calls.
            const double a = phase_angle(row_table[reference_row_position(r, k)]);
            rows[r][k] = {std::cos(a), std::sin(a)};
        }
    return rows;
}

// Copies the geometry of one level and widens its tables into a form ready for lookup. The tables
// must belong to the same bandwidth and level, and must stay alive as long as the entry.
Result<std::shared_ptr<const LevelEntry>> build_level_entry(size_t bandwidth, size_t level, const LevelTables& tables) {
    auto geometries = TRY(level_geometries(bandwidth));
    if (level < 1 || level > kLevels) return fail("level " + std::to_string(level) + " is out of range");
    const LevelGeometry& g = geometries[level - 1];
    // The check comes before any copying, so the code below can take row 0 of the FSK maps as
    // having the right width.
    if (!shape_matches(g, tables))
        return fail("level " + std::to_string(level) + ": the level tables do not have its shape");

    auto e = std::make_shared<LevelEntry>();
    if (g.family == Family::ofdm)
        for (uint64_t i = 0; i < g.rows; ++i) e->carrier_bins.push_back(first_carrier_bin(g.rows) + i);
    if (g.tone_spacing_hz != 0)
        for (uint64_t i = 0; i < g.rows; ++i) {
            // Centred on 1500 Hz; an even number of tones straddles it.
            const double offset = static_cast<double>(i) - (static_cast<double>(g.rows) - 1) / 2;
            // Four tones 100 Hz apart come out at 1350, 1450, 1550 and 1650 Hz.
            e->tones_hz.push_back(static_cast<float>(offset * g.tone_spacing_hz + kCentreToneHz));
        }
    e->coded_perm = widened(tables.coded_perm);
    e->info_perm = widened(tables.info_perm);
    if (g.family == Family::fsk) {
        // FSK levels take their maps from row 0 only.
        e->hop_bins = widened(tables.hop_bins[0]);
        e->known_mask = widened(tables.known_mask[0]);
        e->known_values = widened(tables.known_values[0]);
    }
    auto points = TRY(constellation_points(g.bits_per_symbol));
    for (const auto& p : points) e->points.emplace_back(p.real(), p.imag());
    // One cell per row, left empty here to be filled later.
    e->row_cells = std::vector<OnceCell<std::vector<std::complex<double>>>>(g.rows);
    // The address is kept, not a copy, which is why the caller's tables have to outlive this
    // entry.
    e->tables = &tables;
    e->bandwidth = bandwidth;
    e->level = g.level;
    e->bits_per_symbol = g.bits_per_symbol;
    e->tag = g.tag;
    e->rate_index = g.rate_index;
    e->info_bits = g.info_bits;
    e->coded_bits = g.coded_bits;
    e->data_symbols = g.data_symbols;
    e->symbols_per_row = g.symbols_per_row;
    e->rows = g.rows;
    e->samples_per_symbol = g.samples_per_symbol;
    e->preamble_symbols = g.preamble_symbols;
    e->first_bin = g.first_bin;
    e->bin_span = g.bin_span;
    e->bin_step = g.bin_step;
    e->family = g.family;
    // From here on the entry is handed out as const, so it can be shared between users.
    return std::shared_ptr<const LevelEntry>(std::move(e));
}

Result<std::shared_ptr<const LevelEntry>> build_level_entry(size_t bandwidth, size_t level, TableSet set) {
    auto tables = TRY(level_tables(bandwidth, set));
    // level - 1 would wrap for level 0, so the range is checked before the index is formed.
    if (level < 1 || level > tables.size()) return fail("level " + std::to_string(level) + " is out of range");
    return build_level_entry(bandwidth, level, tables[level - 1]);
}

// Builds the entry from tables passed in. The phase tables are only read during the build, but the
// elements of `levels` are pointed to afterwards and must stay in place.
Result<std::shared_ptr<const ModeEntry>> build_mode_entry(size_t bandwidth, TableSet set, const PhaseTables& phases,
                                                          std::span<const LevelTables> levels) {
    auto geometries = TRY(level_geometries(bandwidth));
    if (levels.size() != kLevels) return fail("level tables of " + std::to_string(levels.size()) + " levels");
    auto m = std::make_shared<ModeEntry>();

    m->bits = [] {
        std::vector<uint8_t> bits = std::vector<uint8_t>(kBitSequenceLength);
        uint32_t z = kPhaseSeed;
        // The shift leaves bit 23 as the lowest bit: a state of 10,000,000 gives 1 and 5,000,000
        // gives 0. The series starts from the same seed as the synthetic phase table.
        for (uint8_t& b : bits) b = static_cast<uint8_t>((z = lcg_next(z)) >> 23);
        return bits;
    }();

    // The position of the last entry stands for the highest one read, so a single comparison
    // covers all the rows.
    const size_t last_row_position = reference_row_position(kReferenceRows - 1, kReferenceRowLength - 1);
    if (phases.row_table.size() <= last_row_position)
        return fail("a row table of " + std::to_string(phases.row_table.size()) + " entries");
    m->reference_rows = build_reference_rows(phases.row_table);

    // The widest OFDM level sets the range. Narrower levels lie around the same centre, so their
    // bins fall inside it.
    uint64_t carriers = 0;
    for (const LevelGeometry& g : geometries)
        if (g.family == Family::ofdm) carriers = std::max(carriers, g.rows);
    if (carriers == 0) return fail("bandwidth index " + std::to_string(bandwidth) + " has no OFDM level");
    m->first_carrier = first_carrier_bin(carriers);
    m->carrier_sequences.reserve(carriers);
    m->carrier_pilots.reserve(carriers);

    for (uint64_t c = m->first_carrier; c < m->first_carrier + carriers; ++c) {
        const size_t start = kCarrierStride * c;
        // Slot j reads entry start + j - 1, so the last read is at start + kCarrierLength - 2 and
        // a table that ends right there is long enough.
        if (start + kCarrierLength - 1 > phases.carrier_table.size())
            return fail("carrier bin " + std::to_string(c) + " lies beyond a carrier table of " +
                        std::to_string(phases.carrier_table.size()) + " entries");
        Carrier seq;
        // Slot 0 has no phase of its own. Its NaN spreads into any sum that takes it in, so users
        // must begin at slot 1.
        seq[0] = {std::numeric_limits<double>::quiet_NaN(), 0.0};
        for (size_t j = 1; j < kCarrierLength; ++j) {
            const double a = phase_angle(phases.carrier_table[start + j - 1]);
            // The minus sign stores the conjugate of the phase, unlike the reference rows, which
            // keep the sign.
            seq[j] = {std::cos(a), -std::sin(a)};
        }
        Carrier pilots{};
        for (size_t i = 0; i < kPilotsPerCarrier; ++i) {
            // Pilots take every eighth slot, from 1 on even bins and from 2 on odd ones: bin 33
            // has them at 2, 10, 18 and so on. The other slots stay zero, slot 0 among them.
            const size_t at = 1 + c % 2 + 8 * i;
            pilots[at] = seq[at];
        }
        m->carrier_sequences.push_back(seq);
        m->carrier_pilots.push_back(pilots);
    }

    m->levels.reserve(kLevels);
    // Each level entry points at its own element of `levels`; the first failure gives up the whole
    // mode.
    for (size_t level = 1; level <= kLevels; ++level)
        m->levels.push_back(TRY(build_level_entry(bandwidth, level, levels[level - 1])));
    m->trellis = &trellis_table();
    m->bandwidth = bandwidth;
    m->gray_map = gray_map();
    m->table_set = set;
    return std::shared_ptr<const ModeEntry>(std::move(m));
}

Result<std::shared_ptr<const ModeEntry>> build_mode_entry(size_t bandwidth, TableSet set) {
    auto phases = TRY(phase_tables_of(set));
    auto levels = TRY(level_tables(bandwidth, set));
    return build_mode_entry(bandwidth, set, phases, levels);
}

Result<std::shared_ptr<const ModeEntry>> mode_entry(std::string_view bandwidth, TableSet set) {
    const auto bw = parse_bandwidth(bandwidth);
    // An unknown name is turned away before a cell is chosen, so it never starts a build.
    if (!bw) return fail(R"(mode must be one of ["500", "2300", "2750"])");
    using Cell = OnceCell<std::shared_ptr<const ModeEntry>>;
    static const std::array<std::array<Cell, kBandwidths>, 2> cells;
    // The numeric value of the set is the first index, so it has to be 0 or 1. Building happens
    // inside the cell, and later calls for the same pair share the entry.
    const auto& r = cells[static_cast<size_t>(set)][*bw].get_or_init([&] { return build_mode_entry(*bw, set); });
    return TRY(r);  // a shared pointer: the copy is cheap
}

Result<std::shared_ptr<const ModeEntry>> mode_entry_set0(std::string_view bandwidth) {
    return mode_entry(bandwidth, TableSet::generated);
}

}  // namespace corvane::modem_dsp
