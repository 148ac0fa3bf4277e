/*
 * Works out the frame layout of each level from its record: preamble, row range, pilots, data
 * symbols and bit counts. level_geometry goes through these in a fixed order, because the pilot
 * count feeds the data symbols, those feed the coded bits, and those the information bits. A
 * result outside its limit ends the call with an error that names the level. level_geometries
 * builds the layouts of every bandwidth together and keeps them in a static cell, so one bad
 * record fails the request for any bandwidth.
 */
#include "corvane/modem_dsp/level_geometry.hpp"

#include <cmath>
#include <string>

#include "corvane/base/once_cell.hpp"

namespace corvane::modem_dsp {
namespace {

// Code rates by puncturing period index; 0 and 1 have none (0 is uncoded).
struct CodeRate {
    uint64_t num;
    uint64_t den;
};
constexpr CodeRate kCodeRates[11] = {{0, 0}, {0, 0}, {1, 3}, {1, 2}, {2, 3},  {3, 4},
                                     {4, 5}, {5, 6}, {6, 7}, {7, 8}, {15, 16}};

// Twelve coded bits are set aside before the code rate applies.
constexpr uint64_t kCodedBitsSetAside = 12;
constexpr uint64_t kMaxDataSymbols = 32'767;
constexpr uint64_t kMaxPreambleSymbols = 255;
constexpr uint64_t kMaxRow = 255;

// Counts the pilot columns of the rows, both ends included. Pilots stand every eighth column up to
// and including h: with h = 20 an even row has them at 2, 10 and 18. The test on h keeps the
// unsigned difference from wrapping in a very short row.
uint64_t pilots_of_rows(uint64_t first_row, uint64_t last_row, uint64_t h) {
    uint64_t pilots = 0;
    for (uint64_t j = first_row; j <= last_row; ++j) {
        const uint64_t start = j % 2 == 0 ? 2 : 3;  // pilots stagger between rows
        if (h >= start) pilots += (h - start) / 8 + 1;
    }
    return pilots;
}

}  // namespace

Result<LevelGeometry> level_geometry(const LevelRecord& rec, uint64_t level) {
    LevelGeometry g{};
    g.level = level;
    g.bits_per_symbol = rec.bits_per_symbol;
    g.rate_index = rec.rate_index;
    g.known_per_row = rec.known_per_row;
    g.first_row = rec.first_row;
    g.rows = rec.rows;
    g.samples_per_symbol = rec.samples_per_symbol;
    g.first_bin = rec.first_bin;
    g.last_bin = rec.last_bin;
    g.bin_step = rec.bin_step;
    g.tag = 4;
    g.symbols_per_row = static_cast<uint64_t>(static_cast<int64_t>(rec.symbols_per_row));
    g.tone_spacing_hz = rec.tone_spacing_hz;
    g.aux_word = rec.aux_word;
    g.alt_flag = rec.alt_flag;

    const bool fsk = rec.fsk != 0;
    if (fsk) {
        g.family = Family::fsk;
        g.guard = 0;
    } else if (rec.samples_per_symbol == 64) {
        g.family = Family::ofdm;
        g.guard = 0.125f;
    } else {
        g.family = Family::psk;
        g.guard = 0;
    }

    // The symbol time is kept in single precision before it divides the preamble.
    const double n = rec.samples_per_symbol;
    const float symbol_ms = static_cast<float>((1.0 + g.guard) * 1000.0 / (kHfSampleRate / n));
    const double preamble_ms = rec.bits_per_symbol < 4 ? 80.0 : 120.0;
    // Rounding up makes the preamble last at least the wanted time: at 13.5 ms per symbol, 80 ms
    // needs 6 symbols.
    const double preamble = std::ceil(preamble_ms / static_cast<double>(symbol_ms));
    g.preamble_symbols = preamble > 0 ? static_cast<uint64_t>(preamble) : 0;
    if (g.preamble_symbols > kMaxPreambleSymbols)
        return fail("level " + std::to_string(level) + ": a preamble of " + std::to_string(g.preamble_symbols) +
                    " symbols");

    // An FSK level has its whole range in first_row, whatever its row count; the other families
    // use one row number per row.
    g.last_row = fsk ? g.first_row : g.first_row + g.rows - 1;
    if (g.last_row > kMaxRow)
        return fail("level " + std::to_string(level) + ": last row " + std::to_string(g.last_row));

    const uint64_t h = g.symbols_per_row;
    // Pilots are counted only from 4 bits per symbol up, and the count also decides how many
    // symbols each row gives up below.
    g.pilot_symbols = !fsk && g.bits_per_symbol >= 4 ? pilots_of_rows(g.first_row, g.last_row, h) : 0;
    g.overhead_symbols = g.known_per_row * g.rows + g.pilot_symbols;
    // Each row gives up one symbol in FSK levels and levels with pilots, and two in the rest.
    const uint64_t reserved = fsk || g.pilot_symbols > 0 ? 1 : 2;
    // Unsigned on purpose: a record with more overhead than room wraps and fails the check.
    g.data_symbols = g.rows * (h - reserved) - g.overhead_symbols;
    if (g.data_symbols > kMaxDataSymbols)
        return fail("level " + std::to_string(level) + ": " + std::to_string(g.data_symbols) + " data symbols");
    g.coded_bits = g.data_symbols * g.bits_per_symbol;

    if (g.rate_index == 0) {
        g.info_bits = g.coded_bits;
    } else {
        if (g.rate_index < 2 || g.rate_index > 10) return fail("no puncturing period " + std::to_string(g.rate_index));
        const CodeRate r = kCodeRates[g.rate_index];
        const uint64_t c = g.coded_bits - kCodedBitsSetAside;
        // Cutting c to a multiple of the denominator first makes the division exact: 1000 coded
        // bits at rate 2/3 leave c = 988, cut to 987, and so 658 information bits.
        g.info_bits = r.num * (c - c % r.den) / r.den;
    }

    g.bin_span = fsk ? static_cast<uint8_t>(rec.last_bin - rec.first_bin + 1) : 0;
    // An FSK level gets a step of 0, which the loops over rows take as the sign to stop after the
    // first row.
    g.row_step = 1 - rec.fsk;

    g.measure_a = static_cast<float>(rec.measure_a);
    g.measure_b = static_cast<float>(rec.measure_b);
    g.measure_c = static_cast<float>(rec.measure_c);
    g.measure_sum = static_cast<float>(static_cast<double>(g.measure_a) - (9.4 - static_cast<double>(g.measure_b)));
    return g;
}

// Levels are numbered from 1 while the arrays start at 0, so records[0] describes level 1. The
// first level that fails ends the build.
Result<std::array<LevelGeometry, kLevels>> build_level_geometries(const std::array<LevelRecord, kLevels>& records) {
    std::array<LevelGeometry, kLevels> out{};
    for (size_t i = 0; i < kLevels; ++i) out[i] = TRY(level_geometry(records[i], i + 1));
    return out;
}

Result<std::span<const LevelGeometry, kLevels>> level_geometries(size_t bandwidth) {
    using All = std::array<std::array<LevelGeometry, kLevels>, kBandwidths>;
    static const OnceCell<All> cell;
    // The index is checked before the cell is touched, so a bad bandwidth does not start the
    // build.
    if (bandwidth >= kBandwidths) return fail("bandwidth index " + std::to_string(bandwidth) + " is out of range");
    const Result<All>& all = cell.get_or_init([]() -> Result<All> {
        All a{};
        for (size_t bw = 0; bw < kBandwidths; ++bw) a[bw] = TRY(build_level_geometries(level_records(bw)));
        return a;
    });
    TRY(all.status());
    return std::span<const LevelGeometry, kLevels>(all.value()[bandwidth]);
}

}  // namespace corvane::modem_dsp
