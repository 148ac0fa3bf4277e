// The 24-bit generator behind the generated table set, with its fixed seeds:
// the generated tables come out the same on every run and every machine.
#pragma once

#include <cstdint>
#include <vector>

#include "corvane/base/result.hpp"

namespace corvane::modem_dsp {

inline constexpr uint32_t kLcgMultiplier = 0xFD43FD;
inline constexpr uint32_t kLcgIncrement = 0xC39EC3;
inline constexpr uint32_t kLcgMask = 0xFFFFFF;

// Level 1 of every bandwidth starts here; later levels continue the state.
inline constexpr uint32_t kLevelSeed = 12'600'710;
// Seed of the synthetic phase table and of every mode entry's bit sequence.
inline constexpr uint32_t kPhaseSeed = 0x2A57;

inline constexpr uint32_t lcg_next(uint32_t z) {
    return static_cast<uint32_t>((uint64_t{z} * kLcgMultiplier + kLcgIncrement) & kLcgMask);
}

// The next n states after z, in order.
std::vector<uint32_t> lcg_values(uint32_t z, size_t n);

struct IndexDraw {
    std::vector<uint32_t> indices;  // distinct, below m, in the order drawn
    uint32_t state;                 // the last state drawn
};

// n distinct indices below m; fails unless 1 <= n <= m, and on a draw whose
// single-precision product rounds up to m.
Result<IndexDraw> draw_index(uint32_t z, size_t n, size_t m);

// n states from a seed made of c's double bit pattern, each scaled to 0..b-1.
std::vector<uint32_t> scaled_draws(size_t n, uint32_t b, int64_t c);

}  // namespace corvane::modem_dsp
