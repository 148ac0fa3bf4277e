// The observer demo's feed loop and its spectrum rows.
#include <algorithm>
#include <cmath>
#include <thread>

#include "corvane/host/obsdemo.hpp"

namespace corvane::host {
namespace {

using nlohmann::json;

// The greater of two values, a NaN operand ignored.
void raise_to(double& bin, double v) { bin = std::fmax(bin, v); }

// Some kinds are drawn as tones whatever their family. The caller also passes "tones" for a frame
// without a mode, so such a frame never draws a band.
bool as_tones(const ObsDemoFrame& f, std::string_view family) {
    return family == "tones" || family == "fsk" || f.kind == "NO REPLY" || f.kind == "REPEAT REQUEST" ||
           f.kind == "CONNECT RESPONSE";
}

// fmod keeps the sign of t, so a negative remainder is moved up by one cycle to give a position
// counted from the cycle's start.
double cycle_position(double t) {
    double x = std::fmod(t, kObsDemoCycle);
    return x < 0 ? x + kObsDemoCycle : x;
}

}  // namespace

// The end is exclusive, so of two frames that touch, the later one wins at the shared instant. The
// result points into the caller's vector, which must stay alive and unchanged while it is used.
std::optional<ObsDemoActive> obsdemo_active_frame(const std::vector<ObsDemoSession>& frames, double x) {
    for (const auto& s : frames)
        for (const auto& f : s.frames)
            if (f.start <= x && x < f.end) return ObsDemoActive{&f, s.bandwidth, x - f.start};
    return std::nullopt;
}

std::vector<double> obsdemo_noise_row(DemoRng& rng, int first, int end) {
    std::vector<double> row;
    for (int k = first; k < end; ++k) {
        double f = k * kObsDemoHzPerBin;
        // Extra loss outside the passband: 14 dB per kHz above 3000 Hz, and up to 10 dB below 200
        // Hz. At 3500 Hz g is 7, so the bin centres on -104.
        double g = f > 3000 ? 14 * (f - 3000) / 1000 : f < 200 ? 10 * (200 - f) / 200 : 0;
        row.push_back(-97 - g + rng.uniform(-3.5, 3.5));
    }
    return row;
}

std::vector<double> obsdemo_round1(std::vector<double> row) {
    for (auto& v : row) v = std::round(v * 10) / 10;
    return row;
}

std::vector<double> obsdemo_spectrum(DemoRng& rng, const std::vector<ObsDemoSession>& frames, double t) {
    auto row = obsdemo_noise_row(rng, 0, kObsDemoBins);
    raise_to(row[146], -74 + rng.uniform(-1, 1));  // the steady carrier
    double x = cycle_position(t);
    auto active = obsdemo_active_frame(frames, x);
    if (active) {
        const ObsDemoFrame& fr = *active->frame;
        const bool narrow = active->bandwidth == 500;
        const double lo = narrow ? 1250 : 350, hi = narrow ? 1750 : 2650, span = narrow ? 500 : 2300;
        // An S/N below 5 dB is lifted to 5, so a frame listed with 0.0 still shows, at a level of
        // -82.
        const double level = std::max(fr.snr, 5.0) - 87;
        const std::string family = fr.mode ? fr.mode->family : "tones";
        if (as_tones(fr, family)) {
            // Two tones hopping every 0.09 s over eleven positions.
            auto slot = static_cast<long long>(std::floor((x - fr.start) / 0.09));
            const double top = level + 4;
            for (int j : {0, 3}) {
                // The two tones stay three positions apart modulo eleven and so never share one:
                // slot 0 gives 0 and 3, slot 1 gives 7 and 10, slot 2 gives 3 and 6.
                long long p = (7 * slot + j) % 11;
                double f = lo + span * (static_cast<double>(p) + 0.5) / 11;
                auto b = static_cast<int>(std::lround(f / kObsDemoHzPerBin));
                raise_to(row[b], top + rng.uniform(-1, 1));
                raise_to(row[std::min(b, kObsDemoBins - 1)], top + rng.uniform(-1, 1));
                raise_to(row[b == 0 ? 0 : b - 1], top - 9 + rng.uniform(-1, 1));
                raise_to(row[std::min(b + 1, kObsDemoBins - 1)], top - 9 + rng.uniform(-1, 1));
            }
        } else {
            // A band, flat 60 Hz inside its edges and 12 dB lower at them.
            for (int k = 0; k < kObsDemoBins; ++k) {
                double f = k * kObsDemoHzPerBin;
                if (f < lo || f > hi) continue;
                double d = std::min(f - lo, hi - f);
                raise_to(row[k], level - 12 * (1 - std::min(d / 60, 1.0)) + rng.uniform(-2, 2));
            }
        }
    }
    return obsdemo_round1(std::move(row));
}

void obsdemo_feed(const std::function<bool(json)>& send, const std::atomic<bool>& stop,
                  std::chrono::milliseconds pass) {
    const auto frames = obsdemo_frames();
    DemoRng rng(7);
    const auto started = std::chrono::steady_clock::now();
    std::uint64_t step = 0, cycle = 0;
    double last_progress = 0;
    auto events = obsdemo_script(0);
    size_t next = 0;
    if (stop.load()) return;
    for (;;) {
        auto since = std::chrono::steady_clock::now() - started;
        double e = std::max(0.0, std::chrono::duration<double>(since).count());

        // Sends each row that has come due, so a pass of 350 ms is followed by three or four rows.
        // Times come from the step count, which keeps rounding errors from adding up.
        while (static_cast<double>(step + 1) * 0.1 <= e) {
            ++step;
            double t = static_cast<double>(step) * 0.1;
            auto row = obsdemo_spectrum(rng, frames, t);
            double top = *std::max_element(row.begin(), row.end());
            bool on_air = obsdemo_active_frame(frames, cycle_position(t)).has_value();
            json m = json::object();
            m["type"] = "spectrum";
            m["t"] = t;
            m["hz_per_bin"] = kObsDemoHzPerBin;
            m["rms_db"] = (on_air ? -24.0 : -38.0) + rng.uniform(-1, 1);
            m["peak_db"] = std::min(std::max(top, -200.0) + 75, -3.0);
            m["db"] = std::move(row);
            if (!send(std::move(m))) return;
        }
        // Progress is not caught up: after a long pass one message goes out, and the next half
        // second counts from now.
        if (e - last_progress >= 0.5) {
            double lag = std::fabs(std::sin(e / 7)) * 0.3 + 0.45;
            json m = json::object();
            m["type"] = "progress";
            m["audio"] = e - lag;
            m["wall"] = e;
            m["live"] = true;
            m["lag"] = lag;
            m["decode_lag"] = obsdemo_active_frame(frames, cycle_position(e)) ? 1.2 : 0.0;
            m["done"] = false;
            if (!send(std::move(m))) return;
            last_progress = e;
        }
        while (next < events.size() && events[next].time <= e) {
            if (!send(events[next].message)) return;
            ++next;
        }
        // The next script is built as soon as the last event is sent; its times already include
        // the cycle's offset, so they simply wait for e.
        if (next >= events.size()) {
            events = obsdemo_script(++cycle);
            next = 0;
        }
        std::this_thread::sleep_for(pass);
        // A stop request is seen once per pass, after the sleep, while a false answer from send
        // ends the loop at once.
        if (stop.load()) return;
    }
}

}  // namespace corvane::host
