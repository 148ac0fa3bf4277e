/*
 * Checks that the demo's random numbers repeat for a given seed and keep to their ranges, which
 * differ: uniform leaves out its upper end, uniform_int includes both.
 */
#include "corvane/host/demo_rng.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace corvane::host {
namespace {

TEST(DemoRng, SameSeedSameDrawsOtherSeedOthers) {
    DemoRng a(7), b(7), c(8);
    bool differs = false;
    for (int i = 0; i < 100; ++i) {
        uint64_t va = a.next_u64();
        EXPECT_EQ(va, b.next_u64());
        differs |= va != c.next_u64();
    }
    EXPECT_TRUE(differs);
}

TEST(DemoRng, UniformStaysInsideItsHalfOpenRange) {
    DemoRng r(7);
    for (int i = 0; i < 100000; ++i) {
        double v = r.uniform(-2.5, 3.2);
        ASSERT_GE(v, -2.5);
        ASSERT_LT(v, 3.2);
    }
    // A range so narrow that a + (b - a)·u rounds up to b for most draws.
    double a = 1.0, b = std::nextafter(1.0, 2.0);
    // b is the next double after a, so a is the only value the range allows.
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(r.uniform(a, b), a);
}

TEST(DemoRng, UniformIntReachesBothEndsAndNothingElse) {
    DemoRng r(7);
    std::set<uint64_t> seen;
    for (int i = 0; i < 20000; ++i) {
        uint64_t v = r.uniform_int(380, 1279);
        ASSERT_GE(v, 380u);
        ASSERT_LE(v, 1279u);
        seen.insert(v);
    }
    // 380 to 1279 with both ends is 1279 - 380 + 1 = 900 values.
    EXPECT_EQ(seen.size(), 900u);
}

}  // namespace
}  // namespace corvane::host
