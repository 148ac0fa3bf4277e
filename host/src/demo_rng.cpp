#include "corvane/host/demo_rng.hpp"

namespace corvane::host {

uint64_t DemoRng::next_u64() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

double DemoRng::next_unit() { return static_cast<double>(next_u64() >> 11) * 0x1.0p-53; }

double DemoRng::uniform(double a, double b) {
    for (;;) {
        double v = a + (b - a) * next_unit();
        if (v < b || !(a < b)) return v;
    }
}

uint64_t DemoRng::uniform_int(uint64_t lo, uint64_t hi) {
    if (hi <= lo) return lo;
    uint64_t span = hi - lo + 1;  // 0 means the whole 64-bit range
    if (span == 0) return next_u64();
    // Rejection keeps every value equally likely: draws in the last, partial
    // copy of the span are thrown away.
    uint64_t limit = UINT64_MAX - UINT64_MAX % span;
    for (;;) {
        uint64_t r = next_u64();
        if (r < limit) return lo + r % span;
    }
}

}  // namespace corvane::host
