/*
 * Computes the symbol points for 1 to 6 bits per symbol, and a small table of inverse Gray codes.
 * Each fill function writes one block, with the label as the index, so that a lookup by label
 * needs no search. The whole table is built on the first call and kept as a static, so the spans
 * handed out stay valid while the program runs.
 */
#include <cmath>
#include <numbers>
#include <string>

#include "corvane/modem_dsp/tables.hpp"

namespace corvane::modem_dsp {
namespace {

// XORs v with its right shifts, which undoes g ^ (g >> 1): 6 gives 6 ^ 3 ^ 1 = 4.
unsigned inverse_gray(unsigned v) {
    unsigned g = v;
    for (unsigned s = v >> 1; s != 0; s >>= 1) g ^= s;
    return g;
}

// Worked out in double precision, stored in single precision.
std::complex<float> slot(double i, double q) { return {static_cast<float>(i), static_cast<float>(q)}; }

void fill_psk(std::array<std::complex<float>, kConstellationSlots>& block, unsigned bits) {
    const unsigned m = 1u << bits;
    for (unsigned label = 0; label < m; ++label) {
        // The inverse Gray code makes neighbours on the circle differ in one label bit: with four
        // points, label 3 sits at step 2 (180 degrees) and label 2 at step 3.
        const double angle = 2 * std::numbers::pi * inverse_gray(label) / m;
        block[label] = slot(std::cos(angle), std::sin(angle));
    }
}

// 2^(2w) points: w label bits per axis, the outer level at `scale`.
void fill_square(std::array<std::complex<float>, kConstellationSlots>& block, unsigned w, double scale) {
    const unsigned side = 1u << w;
    // Dividing by sqrt 2 as well puts the corner points at magnitude `scale`; with w = 2 the axis
    // levels are -3, -1, 1 and 3 units.
    const double unit = scale / ((side - 1) * std::sqrt(2.0));
    for (unsigned a = 0; a < side * side; ++a) {
        const double i = (2.0 * inverse_gray(a >> w) - (side - 1)) * unit;
        const double q = (2.0 * inverse_gray(a & (side - 1)) - (side - 1)) * unit;
        block[a] = slot(i, q);
    }
}

void fill_cross32(std::array<std::complex<float>, kConstellationSlots>& block) {
    static constexpr int kMagnitudes[8][2] = {{1, 1}, {3, 1}, {3, 5}, {5, 1}, {1, 3}, {3, 3}, {1, 5}, {5, 3}};
    const double unit = 1.5 / std::sqrt(50.0);  // 0.3 / sqrt 2
    for (unsigned a = 0; a < 32; ++a) {
        // The low three bits pick the magnitudes, bit 4 the first sign and bit 3 the second: label
        // 17 gives (-3, 1) units.
        const int* m = kMagnitudes[a & 7];
        block[a] = slot(((a >> 4) & 1 ? -m[0] : m[0]) * unit, ((a >> 3) & 1 ? -m[1] : m[1]) * unit);
    }
}

ConstellationTable build_constellation_table() {
    ConstellationTable t{};  // slots beyond 2^bits stay zero
    fill_psk(t[0], 1);
    fill_psk(t[1], 2);
    fill_psk(t[2], 3);
    fill_square(t[3], 2, 1.1);
    fill_cross32(t[4]);
    fill_square(t[5], 3, 1.6);
    return t;
}

}  // namespace

const ConstellationTable& constellation_table() {
    static const ConstellationTable table = build_constellation_table();
    return table;
}

Result<std::span<const std::complex<float>>> constellation_points(size_t bits_per_symbol) {
    if (bits_per_symbol < 1 || bits_per_symbol > 6)
        return fail("no constellation of " + std::to_string(bits_per_symbol) + " bits per symbol");
    return std::span<const std::complex<float>>(constellation_table()[bits_per_symbol - 1].data(),
                                                size_t{1} << bits_per_symbol);
}

GrayMap gray_map() {
    GrayMap m{};
    for (unsigned i = 0; i < 16; ++i) {
        // The columns serve 2, 3 and 4 bit values; rows past a column's width hold 0.
        m[i][0] = static_cast<uint8_t>(i < 4 ? inverse_gray(i) : 0);
        m[i][1] = static_cast<uint8_t>(i < 8 ? inverse_gray(i) : 0);
        m[i][2] = static_cast<uint8_t>(inverse_gray(i));
    }
    return m;
}

}  // namespace corvane::modem_dsp
