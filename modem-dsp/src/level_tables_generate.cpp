// Table set 0: frame maps of the stored shapes, drawn from the fixed generator.
#include <cmath>
#include <string>

#include "corvane/modem_dsp/level_generator.hpp"
#include "corvane/modem_dsp/level_tables.hpp"

namespace corvane::modem_dsp {
namespace {

constexpr double kTwoPowMinus24 = 1.0 / 16'777'216.0;

// floor of a generator state scaled to `range`, the product taken in single precision.
uint32_t scaled_floor(uint32_t z, double range) {
    // A state of 8,388,608 is half of 2^24, so with a range of 8 it gives 4.
    return static_cast<uint32_t>(std::floor(static_cast<float>(z * kTwoPowMinus24 * range)));
}

// Limits the value before the cast, since converting a float that does not fit the integer type is
// undefined.
int16_t clamp_i16(float v) {
    if (v <= -32768.0f) return -32768;
    if (v >= 32767.0f) return 32767;
    return static_cast<int16_t>(v);
}

// Draws the known symbol positions of each row and marks them in the row mask. The generator state
// goes in and out through z, so each row carries on where the last one stopped; a changed row
// order or draw count would change everything drawn later.
Status draw_row_maps(const LevelGeometry& g, uint32_t& z, LevelTables& t) {
    const uint64_t h = g.symbols_per_row;
    const bool pilots = g.bits_per_symbol >= 4 && g.family == Family::ofdm;
    // Known symbols keep off the pilot columns when the level has pilots.
    const uint64_t m = pilots ? (h - 8) / 8 + 1 : h - 8;
    for (uint64_t j = g.first_row; j <= g.last_row; j += g.row_step) {
        IndexDraw d = TRY(draw_index(z, g.known_per_row, m));
        z = d.state;
        std::vector<int16_t> positions;
        positions.reserve(d.indices.size());
        for (uint32_t idx : d.indices) {
            // With pilots, a known symbol lands one column after a pilot. For h = 40 there are 5
            // choices, and index 4 gives column 35 in an even row and 36 in an odd one. Without
            // pilots the 32 choices cover columns 5 to 36.
            const uint64_t pos = pilots ? 8 * uint64_t{idx} + 3 + j % 2 : uint64_t{idx} + 5;
            if (pos >= t.row_mask[j].size())
                return fail("level " + std::to_string(g.level) + ": known position " + std::to_string(pos) +
                            " outside row " + std::to_string(j));
            t.row_mask[j][pos] = 1;
            positions.push_back(static_cast<int16_t>(pos));
        }
        t.row_positions.push_back(std::move(positions));
        // A step of 0 would repeat the same row for ever.
        if (g.row_step == 0) break;
    }
    return {};
}

// Fills row 0 of the FSK maps: the hop bin of each symbol, then the places and values of the known
// symbols.
Status draw_hop_maps(const LevelGeometry& g, uint32_t& z, LevelTables& t) {
    const uint64_t h = g.symbols_per_row;
    if (g.bin_step == 0) return fail("level " + std::to_string(g.level) + ": a hop step of 0 bins");
    // Known values are 3-bit draws moved up to the level's symbol width.
    if (g.bits_per_symbol < 3 || g.bits_per_symbol > 8)
        return fail("level " + std::to_string(g.level) + ": FSK of " + std::to_string(g.bits_per_symbol) + " bits");
    const uint64_t step = g.bin_step;
    const uint64_t count = g.bin_span / step;
    const uint64_t add = step != 1 ? 1 : 0;
    // All draws are taken at once: the first h - 1 choose hop bins and the last 24 the known
    // values.
    const std::vector<uint32_t> draws = lcg_values(z, h + 23);

    for (uint64_t p = 0; p + 1 < h; ++p) {
        // With a step other than 1, even symbols move up by one bin: for step 2, a draw of 3 gives
        // first_bin + 7 at even p and first_bin + 6 at odd p.
        const uint64_t bin = g.first_bin + step * scaled_floor(draws[p], static_cast<double>(count + add)) +
                             (add == 1 && p % 2 == 0 ? 1 : 0);
        t.hop_bins[0][p] = static_cast<uint8_t>(bin);
    }

    // 24 known symbols spread evenly over the row, accumulated in single precision.
    const float spacing = static_cast<float>((static_cast<double>(h) - 2.0) / 24.0);
    // For h = 50 the spacing is 2 and the positions run 3, 5, up to 49. The running sum rounds at
    // each step, so working out i * spacing instead could move a position.
    float acc = spacing + 1.0f;
    for (size_t i = 0; i < kKnownSlots; ++i) {
        t.known_positions[0][i] = clamp_i16(std::floor(acc));
        acc += spacing;
    }
    for (size_t i = 0; i < kKnownSlots; ++i) {
        // Positions are numbered two above the mask columns, so position 3 marks column 1.
        const int64_t q = int64_t{t.known_positions[0][i]} - 2;
        if (q < 0 || static_cast<uint64_t>(q) >= t.known_mask[0].size())
            return fail("level " + std::to_string(g.level) + ": known symbol " + std::to_string(q) +
                        " outside the row");
        t.known_mask[0][q] = 1;
        const uint32_t v = scaled_floor(draws[h - 1 + i], 8.0);
        // At 6 bits per symbol a draw of 5 is stored as 40, which leaves the low three bits zero.
        t.known_values[0][q] = static_cast<uint8_t>(v << (g.bits_per_symbol - 3));
    }
    // The last draw is also the generator's state, from which the next level goes on.
    z = draws.back();
    return {};
}

}  // namespace

Result<std::vector<LevelTables>> generate_level_tables(std::span<const LevelGeometry, kLevels> geometries) {
    std::vector<LevelTables> out;
    out.reserve(kLevels);
    // One state runs through all the levels, so the tables of a level depend on every level before
    // it. The order within a level (coded, information, maps) is part of the result too.
    uint32_t z = kLevelSeed;
    for (const LevelGeometry& g : geometries) {
        // Drawing as many indices as the range holds, without repeats, gives a full permutation of
        // 0 to coded_bits - 1.
        IndexDraw coded = TRY(draw_index(z, g.coded_bits, g.coded_bits));
        z = coded.state;
        IndexDraw info = TRY(draw_index(z, g.info_bits, g.info_bits));
        z = info.state;

        LevelTables t = empty_level_tables(g);
        t.coded_perm = std::move(coded.indices);
        t.info_perm = std::move(info.indices);
        if (g.family == Family::fsk) {
            TRY(draw_hop_maps(g, z, t));
        } else {
            TRY(draw_row_maps(g, z, t));
        }
        out.push_back(std::move(t));
    }
    return out;
}

Result<std::vector<LevelTables>> generate_level_tables(size_t bandwidth) {
    auto geometries = TRY(level_geometries(bandwidth));
    return generate_level_tables(geometries);
}

}  // namespace corvane::modem_dsp
