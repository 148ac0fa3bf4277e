/*
 * Makes the constellation messages of the demo: ideal points for the current level, a cloud of
 * noisy received points around them, and both packed as JSON text. The HF and FM entry points each
 * pick the ideal set and turn the signal-to-noise ratio into a spread, then share the scatter and
 * message helpers. The noise comes from the generator in the demo state, so each call that yields
 * a message advances it.
 */
#include "corvane/host/demo_constellation.hpp"

#include <cmath>
#include <numbers>

#include <nlohmann/json.hpp>

#include "corvane/host/demo_messages.hpp"
#include "corvane/host/demo_tables.hpp"

namespace corvane::host {

using nlohmann::json;
using Points = std::vector<std::complex<double>>;

namespace {

// Three decimals keep the message text short.
double round3(double v) { return std::round(v * 1000) / 1000; }

// The cosine branch of Box-Muller only: two draws per value.
double gauss(DemoRng& rng, double sigma) {
    // The lower bound keeps the logarithm finite and caps a deviation at about 6.4 sigma.
    double u1 = rng.uniform(1e-9, 1);
    double u2 = rng.uniform(0, 1);
    return sigma * std::sqrt(-2 * std::log(u1)) * std::cos(2 * std::numbers::pi * u2);
}

}  // namespace

// Visits every ideal point about equally often, in a scattered order.
Points demo_scatter(DemoRng& rng, const Points& ideal, size_t count, double sigma) {
    Points out;
    const size_t m = ideal.size();
    // An empty set would make the index below divide by zero.
    if (m == 0) return out;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        // With four ideal points the indices run 0, 3, 2, 1 and then 1, 0, 3, 2: i / m shifts the
        // start of each round.
        const auto& p = ideal[(i / m + 7 * i) % m];
        // Separate statements fix the order of the draws, so the same seed gives the same cloud.
        double x = p.real() + gauss(rng, sigma);
        double y = p.imag() + gauss(rng, sigma);
        out.emplace_back(round3(x), round3(y));
    }
    return out;
}

namespace {

json to_json(const Points& pts) {
    json a = json::array();
    for (const auto& p : pts) a.push_back(json::array({p.real(), p.imag()}));
    return a;
}

std::string message(uint64_t bits, const char* family, const Points& ideal, uint32_t level, const Points& points,
                    double t) {
    json m = {{"bits", bits},           {"family", family},          {"ideal", to_json(ideal)},
              {"level", level},         {"points", to_json(points)}, {"t", t},
              {"type", "constellation"}};
    return demo_dump(m);
}

}  // namespace

// Covers the half-open range from..to of an m-point unit circle; m = 4 gives 0, 90, 180 and 270
// degrees.
Points demo_psk_points(uint64_t m, uint64_t from, uint64_t to) {
    Points out;
    for (uint64_t k = from; k < to; ++k) {
        double a = 2 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(m);
        out.emplace_back(std::cos(a), std::sin(a));
    }
    return out;
}

Points demo_noisy_points(DemoRng& rng, uint64_t from, uint64_t to, double sigma) {
    Points out;
    for (uint64_t i = from; i < to; ++i) {
        double u1 = rng.uniform(1e-9, 1);
        double u2 = rng.uniform(0, 1);
        uint32_t word = rng.next_u32();
        // The top bit of the random word decides whether the point belongs to the upper or the
        // lower line.
        double sign = (word & 0x80000000u) ? -1.0 : 1.0;
        // Runs evenly from -1 at i = 0 to 1 at i = 299, which fits the caller's 300 points.
        double x = 2.0 * static_cast<double>(i) / 299 - 1;
        double y = sign * 0.73 + sigma * std::sqrt(-2 * std::log(u1)) * std::cos(2 * std::numbers::pi * u2);
        out.emplace_back(round3(x), round3(y));
    }
    return out;
}

std::optional<std::string> demo_hf_constellation(DemoState& s, double snr, uint32_t bw, uint32_t level, double t) {
    auto lv = demo_hf_level(bw, level);
    if (!lv) return std::nullopt;
    // Every 20 dB divides the spread by ten: 0.6 at -6 dB, 0.06 at 14 dB.
    const double sigma = 0.6 * std::pow(10.0, -(snr + 6) / 20);
    if (lv->family == 0) {
        // The four corners mark the ends of the two horizontal lines along which the noisy points
        // are spread.
        Points ideal = {{-1, 0.73}, {1, 0.73}, {-1, -0.73}, {1, -0.73}};
        Points pts = demo_noisy_points(s.rng, 0, 300, sigma);
        return message(lv->bits_per_symbol, "FSK", ideal, level, pts, t);
    }
    Points ideal = lv->points;
    // A level without its own point table gets a full circle, for example 8 points for 3 bits.
    if (ideal.empty()) {
        // The remainder keeps the shift below 64, beyond which it would be undefined.
        uint64_t m = uint64_t{1} << (lv->bits_per_symbol % 64);
        ideal = demo_psk_points(m, 0, m);
    }
    Points pts = demo_scatter(s.rng, ideal, 300, sigma);
    return message(lv->bits_per_symbol, lv->family == 1 ? "PSK" : "OFDM", ideal, level, pts, t);
}

std::optional<std::string> demo_fm_constellation(DemoState& s, double snr, uint32_t level, double t) {
    // No message is made for an HF mode or for a level outside 1 to 13.
    if (demo_is_hf(s.mode) || level < 1 || level > 13) return std::nullopt;
    const bool wide = demo_is_wide(s.mode);
    const uint32_t bits = demo_fm_bits(wide, level);
    const Points& ideal = demo_fm_ideal(bits);
    if (ideal.empty()) return std::nullopt;
    double sum = 0;
    for (const auto& p : ideal) sum += p.real() * p.real() + p.imag() * p.imag();
    const double rms = std::sqrt(sum / static_cast<double>(ideal.size()));
    // Noise is scaled to the set's RMS amplitude, and its power is split between the two axes: at
    // 20 dB and an RMS of 1, sigma is about 0.071 on each.
    const double sigma = std::pow(10.0, -snr / 20) * rms / std::sqrt(2.0);
    Points pts = demo_scatter(s.rng, ideal, 400, sigma);
    return message(bits, "OFDM", ideal, level, pts, t);
}

}  // namespace corvane::host
