/*
 * Turns capture and output levels into JSON events at a fixed tick until a stop flag is set.
 * preview_levels reads a Capture and uses AliveTracker to tell whether samples still arrive;
 * tone_levels reads an Output. Both hand finished strings to the emitter on the calling thread.
 */
#include "corvane/audio/sound/level_events.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <thread>

namespace corvane::audio {
namespace {

constexpr std::int64_t kPeakWindow = 12000;  // 250 ms
constexpr int kStillTicks = 10;

double db_or_silence(double linear) { return linear > 1e-10 ? 20.0 * std::log10(linear) : -200.0; }

// JSON has no NaN or infinity, so such values become null.
nlohmann::json level(double v) { return std::isfinite(v) ? nlohmann::json(v) : nlohmann::json(nullptr); }

void sleep_secs(double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); }

}  // namespace

InputLevels input_levels(const Capture& capture) {
    std::int64_t n = capture.total_samples();
    float p = 0.0f;
    // Early in a capture the start is negative, which samples() raises to 0.
    for (float x : capture.samples(n - kPeakWindow, n))
        if (!std::isnan(x)) p = std::max(p, std::fabs(x));
    return {capture.last_level_db(), db_or_silence(p), db_or_silence(capture.floor_level())};
}

// nlohmann's json map sorts its keys, which is the order these events promise.
std::string in_level_json(bool alive, double floor, double gain_db, double peak, double rms) {
    nlohmann::json j{{"alive", alive}, {"floor", level(floor)}, {"gain_db", level(gain_db)},
                     {"kind", "in"},   {"peak", level(peak)},   {"rms", level(rms)}};
    return j.dump();
}

std::string out_level_json(double peak, double rms) {
    nlohmann::json j{{"kind", "out"}, {"peak", level(peak)}, {"rms", level(rms)}};
    return j.dump();
}

// The first call only sets the reference. After that the tenth tick in a row with an unchanged
// total returns false, and a single new total resets the count.
bool AliveTracker::tick(std::int64_t total, bool device_alive) {
    if (first_ || total != last_) still_ = 0;
    else ++still_;
    first_ = false;
    last_ = total;
    return still_ < kStillTicks && device_alive;
}

void preview_levels(const LevelEmitter& emit, const Capture& capture, const std::atomic<bool>& stop,
                    LevelTiming timing) {
    AliveTracker alive;
    while (!stop.load()) {
        // The sleep comes before the work, so a stop set during it still lets one more event out.
        sleep_secs(timing.tick_secs);
        std::int64_t total = capture.total_samples();
        auto lv = input_levels(capture);
        bool on = alive.tick(total, capture.alive());
        emit(in_level_json(on, lv.floor, capture.gain_db(), lv.peak, lv.rms));
    }
}

void tone_levels(const LevelEmitter& emit, Output& output, const std::atomic<bool>& stop, LevelTiming timing) {
    while (!stop.load()) {
        sleep_secs(timing.tick_secs);
        auto [rms, peak] = output.recent_levels(timing.tone_window_secs);
        emit(out_level_json(peak, rms));
    }
    // A closing silent event, so that a listener is not left with the last tone level.
    emit(out_level_json(-200.0, -200.0));
}

}  // namespace corvane::audio
