/*
 * Synthesises one row of the demo's spectrum display and writes it as a message. A row starts as a
 * shaped noise floor, gains an HF interferer and the active frame when not transmitting, and is
 * then averaged with the row kept in the state. Each call advances the random generator and that
 * average, so a row should be made once per feed pass.
 */
#include <algorithm>
#include <cmath>

#include "corvane/host/demo_messages.hpp"

namespace corvane::host {

using nlohmann::json;

namespace {

// At this spacing 256 bins span 6000 Hz and 170 bins about 3984 Hz.
constexpr double kHzPerBin = 23.4375;

// Falls from -18 dB at 0 Hz to 0 at 200 Hz, flat to the top of the passband,
// then 1 dB down every 50 Hz.
double floor_shape(double f, double top) {
    if (f < 200) return -18 * (1 - f / 200);
    if (f <= top) return 0;
    return -22 * (f - top) / 1100;
}

}  // namespace

std::vector<double> demo_spectrum(DemoState& s, double x) {
    const bool hf = demo_is_hf(s.mode);
    const size_t bins = hf ? 170 : 256;
    const double top = hf ? 2900 : 5900;

    const DemoFrame* fr = demo_active_frame(s, x);
    double base = 0, fade = 0, lo = 0, hi = 0;
    if (fr) {
        base = fr->level - 88;
        // A full ramp of 1 leaves the level alone; a ramp of 0.5 lowers it by 10 dB.
        fade = 20 * (demo_frame_ramp(*fr, x) - 1);
        if (fr->kind == 1) {
            lo = fr->lo;
            hi = fr->hi;
        } else {
            // Other kinds are centred on 1500 Hz, so a width of 500 covers 1250 to 1750 Hz.
            lo = 1500 - fr->width / 2;
            hi = 1500 + fr->width / 2;
        }
    }

    // Present in HF modes during the first 22 of every 40 seconds, and keyed on and off by the
    // sine.
    const bool interferer = hf && std::sin(6 * x) > -0.2 && std::fmod(x, 40) < 22;
    // Measured in bins, not hertz: the centre drifts between 694 and 706 Hz, or about bins 29.6 to
    // 30.1.
    const double icentre = (700 + 6 * std::sin(x / 20)) / kHzPerBin;

    double tones[4] = {0, 0, 0, 0};
    // A frame without width is drawn as four hopping tones.
    if (fr && fr->width <= 0) {
        // The tones change 31.25 times a second, once every 32 ms.
        auto m = static_cast<int64_t>(std::floor(31.25 * x));
        for (int i = 0; i < 4; ++i) {
            // The second remainder keeps the slot in 0 to 31 even for a negative product. At x = 1
            // the first tone has slot 25, or 2162.5 Hz.
            int64_t slot = ((7 * m + 13 * i) % 32 + 32) % 32;
            tones[i] = 600 + 62.5 * static_cast<double>(slot);
        }
    }

    std::vector<double> row(bins);
    for (size_t j = 0; j < bins; ++j) {
        const double f = kHzPerBin * static_cast<double>(j);
        double v;
        if (s.ptt) {
            // While transmitting, the row shows just the noise floor, 12 dB lower.
            v = floor_shape(f, top) - 96 + s.rng.uniform(-4, 4) - 12;
        } else {
            v = floor_shape(f, top) - 96 + s.rng.uniform(-4, 4);
            if (interferer && std::fabs(static_cast<double>(j) - icentre) < 1)
                v = std::max(v, s.rng.uniform(-1, 1) - 72);
            if (fr) {
                if (fr->width > 0) {
                    if (lo <= f && f <= hi) {
                        double d = std::min(f - lo, hi - f);
                        // The band is 6 dB weaker at its edges and reaches full strength 60 Hz
                        // inside them.
                        double band = base - 6 * (1 - std::min(1.0, d / 60)) + 3 * std::sin(f / 310 + 0.7 * x) +
                                      s.rng.uniform(-2.5, 2.5) + fade;
                        // Taking the maximum keeps a fading frame from cutting a hole in the
                        // noise.
                        v = std::max(v, band);
                    }
                } else {
                    for (double tf : tones)
                        if (std::fabs(f - tf) < 18.75) {
                            v = std::max(v, base + 4 + fade);
                            break;
                        }
                }
            }
        }
        row[j] = v;
    }

    // The shorter length guards against a stored row of another size; bins beyond it are left
    // unsmoothed.
    const size_t n = std::min(row.size(), s.spectrum_row.size());
    for (size_t j = 0; j < n; ++j) {
        // Halves the distance to the new value on each pass: a jump from -90 to -70 shows as -80,
        // then -75.
        double a = 0.5 * row[j] + 0.5 * s.spectrum_row[j];
        s.spectrum_row[j] = a;
        row[j] = a;
    }
    return row;
}

std::string demo_spectrum_json(const DemoState& s, const std::vector<double>& row, double x) {
    json db = json::array();
    // One decimal is kept, which shortens the message.
    for (double v : row) db.push_back(std::round(v * 10) / 10);
    json m = {{"db", std::move(db)}, {"hz_per_bin", kHzPerBin}, {"t", s.start_wall + x}, {"type", "spectrum"}};
    return m.dump();
}

}  // namespace corvane::host
