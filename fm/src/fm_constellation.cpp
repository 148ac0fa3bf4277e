#include <array>
#include <cmath>

#include "corvane/fm/level.hpp"

namespace corvane::fm {
namespace {

using Points = std::vector<std::complex<double>>;

// Coordinates are worked out in double precision and kept as the single
// precision values the modem uses.
std::complex<double> stored(double i, double q) {
    const std::complex<float> single(static_cast<float>(i), static_cast<float>(q));
    return {single.real(), single.imag()};
}

unsigned inverse_gray(unsigned v) {
    unsigned g = v;
    for (unsigned s = v >> 1; s != 0; s >>= 1) g ^= s;
    return g;
}

// Square grid of 2^(2w) points: w label bits per axis, `scale` the outer level.
Points square_grid(unsigned w, double scale) {
    const unsigned side = 1u << w;
    const double unit = scale / ((side - 1) * std::sqrt(2.0));
    Points out;
    for (unsigned a = 0; a < side * side; ++a) {
        const double i = (2.0 * inverse_gray(a >> w) - (side - 1)) * unit;
        const double q = (2.0 * inverse_gray(a & (side - 1)) - (side - 1)) * unit;
        out.push_back(stored(i, q));
    }
    return out;
}

Points cross32() {
    static constexpr std::array<std::array<int, 2>, 8> kMagnitudes{
        {{1, 1}, {3, 1}, {3, 5}, {5, 1}, {1, 3}, {3, 3}, {1, 5}, {5, 3}}};
    const double unit = 1.5 / std::sqrt(50.0);
    Points out;
    for (unsigned a = 0; a < 32; ++a) {
        const auto& m = kMagnitudes[a & 7];
        const double i = ((a >> 4) & 1 ? -m[0] : m[0]) * unit;
        const double q = ((a >> 3) & 1 ? -m[1] : m[1]) * unit;
        out.push_back(stored(i, q));
    }
    return out;
}

// 128-point cross: odd levels -11..11 without the corners beyond 7.
Points cross128() {
    const double unit = 1.8 / (11.0 * std::sqrt(2.0));
    Points out;
    for (unsigned a = 0; a < 128; ++a) {
        const unsigned c = ((a >> 2) & 3) ^ ((a & 1) | ((a >> 1) & 6));
        const unsigned e = (((a >> 3) & 1) ^ c) * 2;
        const unsigned f = ((((a >> 1) & 1) | ((a >> 3) & 2)) * 2) ^ ((a >> 3) & 2);
        int mi, mq;
        if (c <= 5) {
            mi = static_cast<int>(e + 1);
            mq = static_cast<int>(f + 1);
        } else if ((a >> 4) & 1) {
            mi = static_cast<int>(e ^ 15);
            mq = static_cast<int>(f ^ 15);
        } else {
            mi = static_cast<int>(e) - 7;
            mq = (a >> 1) & 1 ? 11 : 9;
        }
        const double i = ((a >> 6) & 1 ? -mi : mi) * unit;
        const double q = ((a >> 5) & 1 ? -mq : mq) * unit;
        out.push_back(stored(i, q));
    }
    return out;
}

// 256-point square on odd levels -15..15, Gray-labelled.
Points square256() {
    const double unit = 1.7 / (15.0 * std::sqrt(2.0));
    Points out;
    for (unsigned a = 0; a < 256; ++a) {
        const unsigned f = (a & 1) | ((a >> 1) & 2) | ((a >> 2) & 4);
        const unsigned g = ((a >> 4) & 1) ^ f ^ (f >> 1);
        const unsigned h = ((a >> 2) & 2) | ((a >> 3) & 4);
        const int mi = static_cast<int>(2 * g + 1);
        const int mq = static_cast<int>((h ^ (((((a >> 5) & 1) ^ (((a >> 1) & 1) | h))) * 2)) + 1);
        const double i = ((a >> 7) & 1 ? -mi : mi) * unit;
        const double q = ((a >> 6) & 1 ? -mq : mq) * unit;
        out.push_back(stored(i, q));
    }
    return out;
}

}  // namespace

std::array<Points, kFmConstellations> build_fm_constellations() {
    std::array<Points, kFmConstellations> t;
    t[1] = {{1, 0}, {-1, 0}};
    t[2] = {{1, 0}, {0, 1}, {0, -1}, {-1, 0}};
    const double s = 0.70710677f;  // 1 / sqrt 2 as the modem stores it
    t[3] = {{-s, -s}, {-s, 0}, {0, -s}, {-s, s}, {s, 0}, {s, s}, {s, -s}, {0, s}};
    t[4] = square_grid(2, 1.1);
    t[5] = cross32();
    t[6] = square_grid(3, 1.6);
    t[7] = cross128();
    t[8] = square256();
    return t;
}

const std::vector<std::complex<double>>& fm_constellation(size_t bits_per_symbol) {
    // A function-local static is a once-only cell: built by the first caller,
    // waited for by concurrent ones, read without locking afterwards.
    static const std::array<Points, kFmConstellations> fm_constellations = build_fm_constellations();
    static const Points empty;
    return bits_per_symbol < kFmConstellations ? fm_constellations[bits_per_symbol] : empty;
}

}  // namespace corvane::fm
