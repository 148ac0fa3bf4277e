// The constellation message: the ideal points of the last received frame's
// modulation and a cloud of received points scattered by noise that follows
// its signal-to-noise ratio. All draws come from the state's generator.
#pragma once

#include <complex>
#include <optional>
#include <string>
#include <vector>

#include "corvane/host/demo_state.hpp"

namespace corvane::host {

// HF level of a bandwidth (500, 2300, 2750): none when the tables refuse it.
std::optional<std::string> demo_hf_constellation(DemoState& s, double snr, uint32_t bw, uint32_t level, double t);
// FM level 1..13 of the mode's plan: none in HF mode.
std::optional<std::string> demo_fm_constellation(DemoState& s, double snr, uint32_t level, double t);

// M-PSK points (cos 2πk/M, sin 2πk/M) for k in [from, to).
std::vector<std::complex<double>> demo_psk_points(uint64_t m, uint64_t from, uint64_t to);
// Received points around the ideal ones: point i sits near ideal[(i/M + 7i) mod M]
// (four draws each, x first), rounded to 0.001.
std::vector<std::complex<double>> demo_scatter(DemoRng& rng, const std::vector<std::complex<double>>& ideal,
                                               size_t count, double sigma);
// The FSK eye for indices [from, to): x sweeps -1..1, y clusters at ±0.73.
std::vector<std::complex<double>> demo_noisy_points(DemoRng& rng, uint64_t from, uint64_t to, double sigma);

}  // namespace corvane::host
