#include "corvane/modem_dsp/level_generator.hpp"

#include <bit>
#include <cmath>
#include <string>

namespace corvane::modem_dsp {

namespace {
constexpr double kTwoPowMinus24 = 1.0 / 16'777'216.0;
}

std::vector<uint32_t> lcg_values(uint32_t z, size_t n) {
    std::vector<uint32_t> out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) out.push_back(z = lcg_next(z));
    return out;
}

Result<IndexDraw> draw_index(uint32_t z, size_t n, size_t m) {
    // Indices are 32-bit; a larger range has no index to give.
    if (n < 1 || n > m || m > (size_t{1} << 32))
        return fail("draw_index: " + std::to_string(n) + " indices below " + std::to_string(m));
    // One flag per index finds a repeat without a search; a repeat is drawn again.
    std::vector<uint8_t> taken(m, 0);
    IndexDraw d;
    d.indices.reserve(n);
    const double range = static_cast<double>(m);
    while (d.indices.size() < n) {
        z = lcg_next(z);
        const float u = static_cast<float>(z * kTwoPowMinus24 * range);
        const float f = std::floor(u);
        const uint32_t g = std::isnan(f) ? 0 : static_cast<uint32_t>(f);
        // Near 2^24 the single-precision product can round up to m: that is a
        // fault of the tables, not an index to wrap around.
        if (g >= m) return fail("floor(u * " + std::to_string(m) + ") = " + std::to_string(m) + " at a draw");
        if (!taken[g]) {
            taken[g] = 1;
            d.indices.push_back(g);
        }
    }
    d.state = z;
    return d;
}

std::vector<uint32_t> scaled_draws(size_t n, uint32_t b, int64_t c) {
    const uint64_t bits = std::bit_cast<uint64_t>(static_cast<double>(c));
    const uint16_t mixed = static_cast<uint16_t>((bits >> 48) ^ (bits >> 32));
    const uint32_t seed = uint32_t{mixed} * 256 + 134;
    std::vector<uint32_t> out = lcg_values(seed, n);
    for (uint32_t& z : out) z = static_cast<uint32_t>((uint64_t{b} * z) >> 24);
    return out;
}

}  // namespace corvane::modem_dsp
