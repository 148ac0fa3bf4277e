/*
 * Checks the FM constellation tables for size, exact values, shape and bit labelling. The larger
 * tables are divided by their unit, which turns coordinates back into small odd integers;
 * grid_levels does this and collects the distinct positions. The units are worked out again here
 * from the outer scale of each table, so a changed scale in the builder fails these tests. The
 * last test ties three of the tables to those of modem_dsp, point by point.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

#include "corvane/fm/level.hpp"
#include "corvane/modem_dsp/tables.hpp"

namespace corvane::fm {
namespace {

// Points on the odd-level grid `levels` in units of `unit`.
std::set<std::pair<int, int>> grid_levels(const std::vector<std::complex<double>>& pts, double unit) {
    // A set drops duplicates, so a caller that finds as many positions as labels knows that no two
    // labels share a point.
    std::set<std::pair<int, int>> out;
    for (const auto& p : pts) {
        const double i = p.real() / unit, q = p.imag() / unit;
        // The slack covers single precision rounding, which at level 15 shifts the quotient by
        // about 1e-6 at most.
        EXPECT_NEAR(i, std::round(i), 1e-5);
        EXPECT_NEAR(q, std::round(q), 1e-5);
        out.insert({static_cast<int>(std::lround(i)), static_cast<int>(std::lround(q))});
    }
    return out;
}

TEST(FmConstellation, SizesAndEmptyEntries) {
    const size_t sizes[] = {0, 2, 4, 8, 16, 32, 64, 128, 256};
    for (size_t b = 0; b < 9; ++b) EXPECT_EQ(fm_constellation(b).size(), sizes[b]) << b;
    EXPECT_TRUE(fm_constellation(9).empty());
    EXPECT_TRUE(fm_constellation(1000).empty());
    // Comparing addresses shows that both calls return the same vector, not equal copies.
    EXPECT_EQ(&fm_constellation(8), &fm_constellation(8));  // built once
}

TEST(FmConstellation, SmallEntriesExactly) {
    using C = std::complex<double>;
    EXPECT_EQ(fm_constellation(1), (std::vector<C>{{1, 0}, {-1, 0}}));
    EXPECT_EQ(fm_constellation(2), (std::vector<C>{{1, 0}, {0, 1}, {0, -1}, {-1, 0}}));
    // The float literal widened to double, as in the builder; the double nearest to 1 / sqrt 2
    // would fail the exact comparison.
    const double s = 0.70710677f;
    EXPECT_EQ(fm_constellation(3),
              (std::vector<C>{{-s, -s}, {-s, 0}, {0, -s}, {-s, s}, {s, 0}, {s, s}, {s, -s}, {0, s}}));
}

TEST(FmConstellation, CoordinatesAreSinglePrecision) {
    // Starts at 3 because the smaller tables hold only 0 and ±1, which a float represents exactly.
    for (size_t b = 3; b <= 8; ++b)
        for (const auto& p : fm_constellation(b)) {
            EXPECT_EQ(p.real(), static_cast<double>(static_cast<float>(p.real())));
            EXPECT_EQ(p.imag(), static_cast<double>(static_cast<float>(p.imag())));
        }
}

TEST(FmConstellation, SquareSixteenIsGrayLabelled) {
    const auto& p = fm_constellation(4);
    const double unit = 1.1 / (3 * std::sqrt(2.0));
    // Indexed by two label bits: 00, 01, 11, 10 run through -3, -1, 1, 3, so adjacent levels
    // differ in one bit.
    const int level[] = {-3, -1, 3, 1};
    for (unsigned a = 0; a < 16; ++a) {
        // The high bit pair sets the in-phase level, the low pair the quadrature one: label 6
        // (0b0110) lies at (-1, 3) units.
        EXPECT_NEAR(p[a].real(), level[a >> 2] * unit, 1e-7) << a;
        EXPECT_NEAR(p[a].imag(), level[a & 3] * unit, 1e-7) << a;
    }
    EXPECT_FLOAT_EQ(static_cast<float>(unit), 0.2592725f);
}

TEST(FmConstellation, CrossThirtyTwo) {
    const auto pts = grid_levels(fm_constellation(5), 1.5 / std::sqrt(50.0));
    // Six levels per axis make 36 positions; without the four corners 32 remain, so the cross is
    // filled completely.
    EXPECT_EQ(pts.size(), 32u);
    for (auto [i, q] : pts) {
        EXPECT_TRUE(std::abs(i) % 2 == 1 && std::abs(q) % 2 == 1);
        EXPECT_FALSE(std::abs(i) == 5 && std::abs(q) == 5);  // no corners
    }
    // Label 0b10010: in-phase negative, magnitudes (3, 5).
    EXPECT_NEAR(fm_constellation(5)[0b10010].real(), -3 * 0.21213203, 1e-7);
    // The low three bits, 010, select the magnitudes (3, 5); bit 4 is set and negates the first,
    // bit 3 is clear and leaves the second positive.
    EXPECT_NEAR(fm_constellation(5)[0b10010].imag(), 5 * 0.21213203, 1e-7);
}

TEST(FmConstellation, CrossOneTwentyEightHasNoCorners) {
    const auto pts = grid_levels(fm_constellation(7), 1.8 / (11 * std::sqrt(2.0)));
    // Twelve levels per axis make 144 positions, and the four corners take 2 * 2 each, leaving
    // 128.
    EXPECT_EQ(pts.size(), 128u);
    for (auto [i, q] : pts) {
        EXPECT_TRUE(std::abs(i) % 2 == 1 && std::abs(q) % 2 == 1) << i << "," << q;
        EXPECT_LE(std::abs(i), 11);
        EXPECT_LE(std::abs(q), 11);
        EXPECT_FALSE(std::abs(i) > 7 && std::abs(q) > 7) << i << "," << q;
    }
}

TEST(FmConstellation, SquareTwoFiftySixIsGrayLabelled) {
    const auto& p = fm_constellation(8);
    const auto pts = grid_levels(p, 1.7 / (15 * std::sqrt(2.0)));
    EXPECT_EQ(pts.size(), 256u);
    // Neighbours along each axis differ in one label bit.
    std::map<std::pair<int, int>, unsigned> label;
    const double unit = 1.7 / (15 * std::sqrt(2.0));
    for (unsigned a = 0; a < 256; ++a)
        label[{static_cast<int>(std::lround(p[a].real() / unit)), static_cast<int>(std::lround(p[a].imag() / unit))}] =
            a;
    for (const auto& [pos, a] : label) {
        // Levels are odd, so a neighbour is 2 away. Looking only in the positive directions visits
        // each pair once; at the outer edge the lookup finds nothing.
        for (auto next : {std::make_pair(pos.first + 2, pos.second), std::make_pair(pos.first, pos.second + 2)}) {
            auto it = label.find(next);
            if (it != label.end()) {
                // The XOR keeps the bits in which the two labels differ, and the popcount counts
                // them.
                EXPECT_EQ(__builtin_popcount(a ^ it->second), 1) << a << " " << it->second;
            }
        }
    }
}

TEST(FmConstellation, SquareAndCrossEntriesEqualTheHfOnes) {
    for (size_t bits : {4u, 5u, 6u}) {
        const auto hf = modem_dsp::constellation_points(bits).value();
        const auto& fm = fm_constellation(bits);
        // Has to stop the test on a mismatch, since the loop below indexes both lists by the size
        // of one.
        ASSERT_EQ(fm.size(), hf.size());
        for (size_t a = 0; a < fm.size(); ++a) {
            // Exact equality at the same index: the label order must agree as well as the set of
            // points.
            EXPECT_EQ(fm[a].real(), static_cast<double>(hf[a].real())) << bits << "/" << a;
            EXPECT_EQ(fm[a].imag(), static_cast<double>(hf[a].imag())) << bits << "/" << a;
        }
    }
}

}  // namespace
}  // namespace corvane::fm
