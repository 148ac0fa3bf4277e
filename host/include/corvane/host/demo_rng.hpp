// The demo's seeded generator. Its own code (SplitMix64) rather than the
// standard distributions, whose algorithms differ between libraries, so that a
// demo seeded with the same value draws the same numbers on every build.
#pragma once

#include <cstdint>

namespace corvane::host {

class DemoRng {
public:
    explicit DemoRng(uint64_t seed = 7) : state_(seed) {}

    uint64_t next_u64();
    uint32_t next_u32() { return static_cast<uint32_t>(next_u64() >> 32); }
    // A real number in [0, 1) with 53 random bits.
    double next_unit();
    // U[a, b): never b, even where a + (b - a)·u would round up to it.
    double uniform(double a, double b);
    // A whole number from lo to hi (both included), every value equally likely.
    uint64_t uniform_int(uint64_t lo, uint64_t hi);

private:
    uint64_t state_;
};

}  // namespace corvane::host
