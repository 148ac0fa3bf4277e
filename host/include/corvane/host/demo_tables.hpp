// What the demo reads of the modem tables: the HF levels' constellations and
// the FM level plan. One seam, so the scripts and constellations speak in
// plain numbers.
#pragma once

#include <complex>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace corvane::host {

// One HF level as the constellation shows it: family 0 FSK, 1 PSK, else OFDM.
struct DemoHfLevel {
    uint8_t family = 0;
    uint64_t bits_per_symbol = 0;
    std::vector<std::complex<double>> points;
};

// The level (from 1) of the bandwidth's table set 0; none for a bandwidth or
// level the tables do not hold.
std::optional<DemoHfLevel> demo_hf_level(uint32_t bw, uint32_t level);

// The bit rate of an FM level (1..13) in whole bit/s, halves to even.
uint32_t demo_fm_rate(bool wide, uint32_t level);
// The plan's audio band (low Hz, high Hz).
std::pair<double, double> demo_fm_band(bool wide);
// Bits per symbol of an FM level (1..13), and the ideal points of that many bits.
uint32_t demo_fm_bits(bool wide, uint32_t level);
const std::vector<std::complex<double>>& demo_fm_ideal(uint32_t bits);

}  // namespace corvane::host
