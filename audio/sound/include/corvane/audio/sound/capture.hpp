// The receiving end of one input stream: applies the operator's gain, keeps
// the last two minutes of audio, measures every 10 ms chunk (480 samples at
// 48 kHz) before and after a 250 Hz high-pass, and keeps a noise-floor
// reading: the 5th percentile of the recent chunk levels, taken from the
// high-passed series when low-frequency hum dominates the quiet parts.
// It also remembers when each chunk arrived, so a sample index can be turned
// into the wall-clock time it was heard (the input's timeline across outages).
//
// Shared (std::shared_ptr) by the device's callback, its device thread (the
// silence of a gap) and the readers of the level; gain and alive are atomics
// so neither the operator nor the level reader ever waits for the audio path.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

#include "corvane/mutex.hpp"

namespace corvane::audio {

inline constexpr int kMeterRate = 48000;
inline constexpr int kChunk = 480;  // 10 ms

class Capture {
public:
    Capture() = default;
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    // The input path: `count` samples that arrived at `time` (seconds since 1970).
    void add_block(const float* samples, std::size_t count, double time);

    // Gain in dB, clamped to -20..+20; not finite counts as 0 dB. Applies
    // from the next block.
    void set_gain(double db);
    double gain_db() const;

    bool alive() const { return alive_.load(std::memory_order_relaxed); }
    void set_alive(bool on) { alive_.store(on, std::memory_order_relaxed); }

    std::int64_t total_samples() const;  // samples that completed a chunk
    std::int64_t next_index() const;     // index the next sample will get

    // Samples [max(from,0), min(to,total)); indices older than the kept two
    // minutes read as 0.
    std::vector<float> samples(std::int64_t from, std::int64_t to) const;

    // dB of the newest chunk's RMS (floor 1e-10), -200 before any chunk.
    double last_level_db() const;
    // Linear noise-floor reading; 0 until measured.
    double floor_level() const;
    // True when the floor comes from the high-passed series.
    bool floor_from_highpass() const;

    // Wall-clock time at which sample `index` arrived: index / 48000 plus the
    // least delayed arrival offset among the nearby chunk anchors; now when
    // nothing has arrived.
    double sample_time(std::int64_t index) const;

    // The sound run tracker, for tests of the floor window: the first chunk of
    // the current run, or -1 without one.
    std::int64_t run_start() const;

private:
    void measure_chunk(const float* x, double time) REQUIRES(mu_);
    void renew_floor() REQUIRES(mu_);

    std::atomic<float> gain_{1.0f};
    std::atomic<bool> alive_{true};

    mutable Mutex mu_;  // everything below
    std::vector<float> pending_ GUARDED_BY(mu_);
    std::int64_t total_ GUARDED_BY(mu_) = 0;
    std::vector<float> ring_ GUARDED_BY(mu_);
    std::int64_t ring_start_ GUARDED_BY(mu_) = 0;                           // absolute index of ring_[0]
    std::vector<std::pair<std::int64_t, double>> anchors_ GUARDED_BY(mu_);  // (total after chunk, time)
    std::vector<double> raw_ GUARDED_BY(mu_);
    std::vector<double> hp_ GUARDED_BY(mu_);
    std::int64_t hist_start_ GUARDED_BY(mu_) = 0;  // chunk index of raw_[0] and hp_[0]
    std::int64_t chunks_ GUARDED_BY(mu_) = 0;
    double hp_state_[2][2] GUARDED_BY(mu_) = {{0, 0}, {0, 0}};
    bool run_active_ GUARDED_BY(mu_) = false;
    std::int64_t run_start_ GUARDED_BY(mu_) = 0;
    std::int64_t quiet_ GUARDED_BY(mu_) = 0;
    bool use_hp_ GUARDED_BY(mu_) = false;
    double floor_ GUARDED_BY(mu_) = 0;
};

// The p-th percentile (0..100) with linear interpolation between the sorted
// values; 0 for an empty list.
double percentile(std::vector<double> values, double p);

}  // namespace corvane::audio
