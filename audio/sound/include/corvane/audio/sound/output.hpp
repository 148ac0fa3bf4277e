// The output writer: sits between a writer that wants sound played at known
// sample positions and the output stream of a sound card. The writer queues
// chunks of mono samples, each with a position before which it must not
// start; the output callback pulls exactly what the device asks for, with
// silence wherever nothing is due, so nothing ever plays early and queued
// chunks play back to back. Every callback feeds the play-out clock, which
// tells when a position leaves the card (to key a transmitter around it),
// and the played levels (for the tone meter).
//
// Positions are signed sample counts at 48 kHz from the first sample the
// device took; times are seconds since 1970 (system clock).
//
// Locks: the queue lock (callback's pull, writers' appends, sample_handed),
// the clock lock (callback after the pull, every time query and wait) and the
// levels lock. No path holds two at once. Waiters sleep on the state counter,
// raised after every callback and every change of the open/running flags.
//
//     auto out = std::make_shared<Output>(0.05, 256);
//     auto dev = open_output(system_audio_host(), "corvane_tx", out);  // sound_device.hpp
//     if (out->wait_started(5)) { auto id = out->queue_chunk(tone, out->start_position(832)); ... }
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "corvane/audio/sound/playout_clock.hpp"
#include "corvane/audio/sound/tx_keyer.hpp"
#include "corvane/mutex.hpp"
#include "corvane/wake_word.hpp"

namespace corvane::audio {

// Time limits of the output's waits, as parameters so tests can shorten them.
struct OutputLimits {
    double stall_secs = 2.0;  // wait_played gives up when the device took nothing for this long
};

class Output {
public:
    static constexpr int kRate = 48000;

    // `latency` is kept for its owner (the configured play-out latency); the
    // clock measures the real one. `margin` is the hand-over margin in samples.
    Output(double latency, std::int64_t margin, OutputLimits limits = {});
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // --- the output callback and the device thread ---
    // Fills buffer[0..n) with the next n samples.
    void pull(float* buffer, std::size_t n);
    // After pull: `position` is the handed position, `delay` the seconds until
    // the end of this buffer plays.
    void note_callback(std::int64_t position, double time, double delay);
    void device_failed();
    // The device runs again after an outage of `gap` samples: queued chunks are
    // dropped and the positions skip the outage, staying aligned with wall time.
    void device_reopened(std::int64_t gap);

    // --- the owner and the writer ---
    void close();
    bool is_live() const;  // open and running
    double latency() const { return latency_; }
    std::int64_t margin() const { return margin_; }
    const OutputLimits& limits() const { return limits_; }

    // True once the device has called back; false at the time-out or when the
    // output is closed or its device down.
    bool wait_started(double timeout_secs);
    // Estimated current hand-over position (0 before the first callback).
    std::int64_t position_now();
    // The earliest position a new sound may start: max(position_now + lead, queued end).
    std::int64_t start_position(std::int64_t lead);
    // Play time of position p (p / 48000 + now before the first callback).
    double sample_time(std::int64_t p);
    // Queues samples to start at `not_before` or later; answers the chunk's id.
    std::int64_t queue_chunk(std::vector<float> samples, std::int64_t not_before);
    // A writer whose sound ended at `end` without queueing up to it (a chunk
    // still being placed): the next start_position begins no earlier.
    void note_queued_end(std::int64_t end);
    // (start, end) of a chunk once the callback has begun to play it (the entry
    // is collected); nothing at the time-out or when the output stops.
    std::optional<std::pair<std::int64_t, std::int64_t>> wait_placed(std::int64_t id, double timeout_secs);
    // The device has taken at least `margin` samples beyond p.
    bool sample_handed(std::int64_t p);
    std::int64_t handed_position();
    // Waits until position p has played plus `extra` seconds. When `keyed` is
    // set and the device fails meanwhile, releases `ptt` and clears `keyed`.
    void wait_played(std::int64_t p, double extra, KeyerSlot* ptt, std::atomic<bool>& keyed);
    // (rms dB, peak dB) of what was played in the last `secs` seconds; (-200, -200) for nothing.
    std::pair<double, double> recent_levels(double secs);
    // key(false) under the slot's lock; a failure is logged, not returned.
    static void release_ptt(KeyerSlot* ptt);

    // The clock, for tests and the clock-error benchmark.
    PlayoutClock clock_copy();

private:
    struct Chunk {
        std::vector<float> samples;
        std::int64_t id;
        std::int64_t not_before;
        bool placed = false;
        std::int64_t start = 0;
    };
    struct Placed {
        std::int64_t id, start, end;
    };
    struct LevelEntry {
        double time;
        std::size_t count;
        double sum_squares;
        float peak;
    };
    static constexpr std::size_t kMaxLevels = 256;
    static constexpr double kClockTolerance = 0.02;

    double sample_time_locked(std::int64_t p) const REQUIRES(clock_mu_);

    const double latency_;
    const std::int64_t margin_;
    const OutputLimits limits_;

    Mutex queue_mu_;
    std::deque<Chunk> queue_ GUARDED_BY(queue_mu_);
    std::int64_t handed_ GUARDED_BY(queue_mu_) = 0;
    std::vector<Placed> just_placed_;  // the callback's own scratch list

    Mutex clock_mu_;
    bool started_ GUARDED_BY(clock_mu_) = false;
    double last_cb_time_ GUARDED_BY(clock_mu_) = 0;
    std::int64_t last_cb_position_ GUARDED_BY(clock_mu_) = 0;
    PlayoutClock clock_ GUARDED_BY(clock_mu_);
    bool reopen_pending_ GUARDED_BY(clock_mu_) = false;
    std::int64_t reopen_position_ GUARDED_BY(clock_mu_) = 0;
    std::int64_t queued_end_ GUARDED_BY(clock_mu_) = 0;
    std::map<std::int64_t, std::pair<std::int64_t, std::int64_t>> placed_ GUARDED_BY(clock_mu_);

    Mutex levels_mu_;
    std::deque<LevelEntry> levels_ GUARDED_BY(levels_mu_);

    std::atomic<std::int64_t> next_id_{1};
    std::atomic<bool> open_{true};
    std::atomic<bool> running_{true};
    WakeWord state_;
};

// Sleeps toward an absolute wall time: the remaining time less 2 ms while more
// than 4 ms remain, then the rest, so the wake comes within about 2 ms.
void sleep_until_wall(double target);

}  // namespace corvane::audio
