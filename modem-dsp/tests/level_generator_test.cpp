/*
 * Pins the random draws behind the generated level tables: the raw generator states, the index
 * draws built on them, and the scaled draws seeded from a number. Fixed expected values matter
 * here because a changed draw would change the tables made from it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "corvane/modem_dsp/level_generator.hpp"

namespace corvane::modem_dsp {
namespace {

TEST(Lcg, StatesFromTheLevelSeed) {
    // The seed itself is not in the list: the first value is the state after one step.
    EXPECT_EQ(lcg_values(kLevelSeed, 3), (std::vector<uint32_t>{6'841'905, 1'863'728, 11'210'291}));
    EXPECT_EQ(lcg_next(kLevelSeed), 6'841'905u);
    EXPECT_TRUE(lcg_values(5, 0).empty());
}

TEST(DrawIndex, FullDrawIsAPermutation) {
    for (size_t m : {1u, 2u, 96u, 300u, 5000u}) {
        auto d = draw_index(kLevelSeed, m, m).value();
        std::vector<uint32_t> sorted = d.indices;
        std::sort(sorted.begin(), sorted.end());
        std::vector<uint32_t> want(m);
        std::iota(want.begin(), want.end(), 0u);
        EXPECT_EQ(sorted, want) << m;
    }
}

TEST(DrawIndex, PartialDrawsAreDistinctAndInRange) {
    auto d = draw_index(kLevelSeed, 24, 117).value();
    ASSERT_EQ(d.indices.size(), 24u);
    std::vector<uint32_t> s = d.indices;
    std::sort(s.begin(), s.end());
    // After sorting, equal values would be neighbours, so no equal adjacent pair means no
    // duplicate.
    EXPECT_EQ(std::adjacent_find(s.begin(), s.end()), s.end());
    EXPECT_LT(s.back(), 117u);
    // The first draw from the level seed over 300 is floor(6841905 / 2^24 * 300).
    EXPECT_EQ(draw_index(kLevelSeed, 3, 300).value().indices.front(), 122u);
}

TEST(DrawIndex, CountOutsideOneToRangeFails) {
    EXPECT_FALSE(draw_index(kLevelSeed, 0, 10).ok());
    EXPECT_FALSE(draw_index(kLevelSeed, 11, 10).ok());
    EXPECT_FALSE(draw_index(kLevelSeed, 1, 0).ok());
    EXPECT_TRUE(draw_index(kLevelSeed, 10, 10).ok());
}

TEST(DrawIndex, LargestStatesStayBelowTheRange) {
    // The state before 2^24 - 1, found by running the generator backwards.
    uint64_t inverse = 1, base = kLcgMultiplier;
    // Square and multiply over the 23 set bits of e. Masking after each product keeps the factors
    // below 2^24, so uint64_t cannot overflow.
    for (uint32_t e = (1u << 23) - 1; e != 0; e >>= 1, base = (base * base) & kLcgMask)
        if (e & 1) inverse = (inverse * base) & kLcgMask;  // a^(2^23 - 1) = a^-1 mod 2^24
    // Solves a * x + c = 2^24 - 1 for x. Adding a whole 2^24 (kLcgMask + 1) keeps the difference
    // from going below zero.
    const uint32_t before =
        static_cast<uint32_t>(((uint64_t{kLcgMask} - kLcgIncrement + 1 + kLcgMask) * inverse) & kLcgMask);
    ASSERT_EQ(lcg_next(before), kLcgMask);
    // For m = 2^24 + 1 the exact product of state and range is 2^48 - 1; shifted down by 24 bits
    // that is 2^24 - 1, still below m.
    for (size_t m : {size_t{1} << 24, (size_t{1} << 24) + 1}) {
        auto d = draw_index(before, 1, m);
        ASSERT_TRUE(d.ok()) << d.error();
        EXPECT_LT(d.value().indices[0], m);
    }
    EXPECT_FALSE(draw_index(before, 1, (size_t{1} << 32) + 1).ok());  // no 32-bit index for it
}

TEST(ScaledDraws, SeedFromTheDoubleBitPattern) {
    // 1.0 is 0x3FF0000000000000: top 16 bits 0x3FF0, next 16 bits 0.
    const uint32_t seed = 0x3FF0 * 256 + 134;
    const auto states = lcg_values(seed, 4);
    const auto draws = scaled_draws(4, 1000, 1);
    ASSERT_EQ(draws.size(), 4u);
    // The product needs 64 bits: 1000 times a 24-bit state can pass 2^32.
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(draws[i], (uint64_t{1000} * states[i]) >> 24);
}

}  // namespace
}  // namespace corvane::modem_dsp
