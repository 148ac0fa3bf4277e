/*
 * Mixes queued mono chunks into device buffers and tracks where and when each sample plays.
 * Producers call queue_chunk, the device callback calls pull and then note_callback, and waiting
 * threads learn about placement, start and playout through state_. Positions count samples handed
 * to the device and keep growing across reopens. queue_mu_ guards the queue and handed_, clock_mu_
 * the clock and placements, and levels_mu_ the level history; none is taken while another is held.
 */
#include "corvane/audio/sound/output.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "corvane/base/wall_clock.hpp"
#include "corvane/log/log.hpp"

namespace corvane::audio {
namespace {

constexpr const char* kLog = "corvane_audio::output";
constexpr double kWaitSlice = 0.05;    // wait_placed re-checks at least this often
constexpr double kPlayedSlice = 0.02;  // wait_played re-checks the device this often
constexpr double kStallPoll = 0.005;

double db_of(double v) { return v > 1e-10 ? 20.0 * std::log10(v) : -200.0; }

void sleep_secs(double s) {
    if (s > 0) std::this_thread::sleep_for(std::chrono::duration<double>(s));
}

}  // namespace

void sleep_until_wall(double target) {
    for (;;) {
        double left = target - wall_seconds();
        if (left <= 0) return;
        // Stops 2 ms short and then sleeps the rest, which limits overshoot: with 10 ms left it
        // sleeps 8 ms, then about 2.
        sleep_secs(left > 0.004 ? left - 0.002 : left);
    }
}

Output::Output(double latency, std::int64_t margin, OutputLimits limits)
    : latency_(latency), margin_(margin), limits_(limits) {}

// Fills n samples starting at handed_, with silence where no chunk plays. With handed_ at 1000 and
// n = 480, a chunk with not_before 1200 is placed at 1200 and begins at buffer[200].
void Output::pull(float* buffer, std::size_t n) {
    // Placements are gathered here and published after queue_mu_ is released, which keeps that
    // lock and clock_mu_ from nesting.
    just_placed_.clear();
    {
        MutexLock lock(queue_mu_);
        std::int64_t p = handed_;
        std::int64_t e = p + static_cast<std::int64_t>(n);
        std::fill(buffer, buffer + n, 0.0f);
        std::int64_t c = p;
        while (!queue_.empty()) {
            Chunk& ch = queue_.front();
            if (!ch.placed) {
                // c is the end of the previous chunk, so chunks never overlap, and one whose
                // not_before has passed starts at the first free sample.
                std::int64_t start = std::max(ch.not_before, c);
                if (start >= e) break;  // it begins after this buffer
                ch.placed = true;
                ch.start = start;
                just_placed_.push_back({ch.id, start, start + static_cast<std::int64_t>(ch.samples.size())});
            }
            std::int64_t end = ch.start + static_cast<std::int64_t>(ch.samples.size());
            for (std::int64_t j = std::max(ch.start, p); j < std::min(end, e); ++j)
                buffer[j - p] = ch.samples[static_cast<std::size_t>(j - ch.start)];
            c = end;
            if (end > e) break;  // it goes on in the next buffer; nothing can start inside this one
            queue_.pop_front();
        }
        handed_ = e;
    }

    float peak = 0;
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        float a = std::fabs(buffer[i]);
        if (a > peak) peak = a;  // NaN never compares greater
        sum += static_cast<double>(buffer[i]) * buffer[i];
    }
    {
        MutexLock lock(levels_mu_);
        levels_.push_back({wall_seconds(), n, sum, peak});
        while (levels_.size() > kMaxLevels) levels_.pop_front();
    }

    if (!just_placed_.empty()) {
        {
            MutexLock lock(clock_mu_);
            for (const Placed& pl : just_placed_) placed_[pl.id] = {pl.start, pl.end};
        }
        state_.raise();
    }
}

// position is the count handed over so far, and time + delay is when that point will be heard. The
// offset is therefore the wall time of sample 0: at 48000 Hz, position 48000, time 100.0 and delay
// 0.03 give 99.03.
void Output::note_callback(std::int64_t position, double time, double delay) {
    {
        MutexLock lock(clock_mu_);
        // The restart waits for the first callback after a reopen, so the new clock segment gets
        // an offset measured on the new stream.
        if (reopen_pending_) {
            reopen_pending_ = false;
            clock_.restart_at(reopen_position_);
        }
        started_ = true;
        last_cb_time_ = time;
        last_cb_position_ = position;
        clock_.add(time + delay - static_cast<double>(position) / kRate, position, kClockTolerance);
    }
    state_.raise();
}

void Output::device_failed() {
    running_.store(false);
    state_.raise();
}

// Drops the queued audio and skips handed_ over the time the device was down, so positions stay in
// step with the wall clock. A negative gap counts as zero because positions must not go back.
void Output::device_reopened(std::int64_t gap) {
    std::int64_t resume;
    {
        MutexLock lock(queue_mu_);
        queue_.clear();
        handed_ += std::max<std::int64_t>(gap, 0);
        resume = handed_;
    }
    {
        MutexLock lock(clock_mu_);
        reopen_pending_ = true;
        reopen_position_ = resume;
    }
    running_.store(true);
    state_.raise();
}

void Output::close() {
    open_.store(false);
    state_.raise();
}

bool Output::is_live() const { return open_.load() && running_.load(); }

bool Output::wait_started(double timeout_secs) {
    double deadline = wall_seconds() + timeout_secs;
    for (;;) {
        // Read before the condition is checked, so a raise between the check and the wait still
        // shows as a changed value.
        std::uint32_t seen = state_.value();
        {
            MutexLock lock(clock_mu_);
            if (started_) return true;
        }
        double left = deadline - wall_seconds();
        if (!is_live() || left <= 0) return false;
        state_.wait(seen, left);
    }
}

std::int64_t Output::position_now() {
    MutexLock lock(clock_mu_);
    if (!started_) return 0;
    // Extrapolates from the last callback by at most 0.1 s, so the position does not run on when
    // callbacks stop.
    double since = std::min(std::max(wall_seconds() - last_cb_time_, 0.0), 0.1);
    return last_cb_position_ + static_cast<std::int64_t>(since * kRate);
}

std::int64_t Output::start_position(std::int64_t lead) {
    // Must come before the lock, since position_now takes clock_mu_ itself.
    std::int64_t now_pos = position_now();
    MutexLock lock(clock_mu_);
    return std::max(now_pos + lead, queued_end_);
}

double Output::sample_time_locked(std::int64_t p) const {
    double base = static_cast<double>(p) / kRate;
    // Without any callback yet, sample 0 is assumed to play now.
    return clock_.empty() ? base + wall_seconds() : base + clock_.offset_at(p);
}

double Output::sample_time(std::int64_t p) {
    MutexLock lock(clock_mu_);
    return sample_time_locked(p);
}

std::int64_t Output::queue_chunk(std::vector<float> samples, std::int64_t not_before) {
    std::int64_t id = next_id_.fetch_add(1);
    {
        MutexLock lock(clock_mu_);
        // A forecast for start_position; the real place is fixed in pull. With queued_end_ 1000,
        // not_before 1500 and 480 samples the new end is 1980.
        queued_end_ = std::max(queued_end_, not_before) + static_cast<std::int64_t>(samples.size());
    }
    MutexLock lock(queue_mu_);
    queue_.push_back({std::move(samples), id, not_before});
    return id;
}

void Output::note_queued_end(std::int64_t end) {
    MutexLock lock(clock_mu_);
    queued_end_ = std::max(queued_end_, end);
}

// The entry is erased when found, so each placement can be collected once. Gives nothing on
// timeout or when the output is no longer live.
std::optional<std::pair<std::int64_t, std::int64_t>> Output::wait_placed(std::int64_t id, double timeout_secs) {
    double deadline = wall_seconds() + timeout_secs;
    for (;;) {
        std::uint32_t seen = state_.value();
        {
            MutexLock lock(clock_mu_);
            auto it = placed_.find(id);
            if (it != placed_.end()) {
                auto where = it->second;
                placed_.erase(it);
                return where;
            }
        }
        double left = deadline - wall_seconds();
        if (!is_live() || left <= 0) return std::nullopt;
        state_.wait(seen, std::min(left, kWaitSlice));
    }
}

bool Output::sample_handed(std::int64_t p) {
    MutexLock lock(queue_mu_);
    // With a margin of 960, sample 1000 counts as handed from handed_ = 1961 on.
    return handed_ > p + margin_;
}

std::int64_t Output::handed_position() {
    MutexLock lock(queue_mu_);
    return handed_;
}

// Waits first for the time at which p should be heard plus extra, then for p to be really handed
// over. The time is recomputed on each pass because the clock may shift meanwhile. If the device
// fails while keyed, the keyer is released at once, though the wait for the target time goes on.
void Output::wait_played(std::int64_t p, double extra, KeyerSlot* ptt, std::atomic<bool>& keyed) {
    std::int64_t w = handed_position();
    double m = wall_seconds();
    for (;;) {
        if (keyed.load() && !is_live()) {
            CV_WARN(kLog, "ptt: released: the output device failed");
            release_ptt(ptt);
            keyed.store(false);
        }
        double target = sample_time(p) + extra;
        double now = wall_seconds();
        if (now < target) {
            // Sleeps in short slices so that a device failure during a long wait is noticed
            // quickly.
            sleep_until_wall(std::min(target, now + kPlayedSlice));
            continue;
        }
        if (!is_live()) return;
        if (sample_handed(p)) return;
        std::int64_t h = handed_position();
        now = wall_seconds();
        // The stall time counts from the last movement of handed_, so a slow but moving device is
        // not given up.
        if (h != w) {
            w = h;
            m = now;
        } else if (now - m >= limits_.stall_secs) {
            CV_WARN(kLog, "output: the writer has not moved for {} s (sample {} not handed to the device)",
                    limits_.stall_secs, p);
            // The exchange makes sure that only one party acts on the keyed state here.
            if (keyed.exchange(false)) {
                CV_WARN(kLog, "ptt: released: the output device stalled");
                release_ptt(ptt);
            }
            return;
        }
        sleep_secs(kStallPoll);
    }
}

std::pair<double, double> Output::recent_levels(double secs) {
    double since = wall_seconds() - secs;
    MutexLock lock(levels_mu_);
    std::size_t count = 0;
    double sum = 0;
    float peak = 0;
    // Entries are appended in time order, so the walk from the newest can end at the first one
    // that is too old.
    for (auto it = levels_.rbegin(); it != levels_.rend() && it->time >= since; ++it) {
        count += it->count;
        sum += it->sum_squares;
        peak = std::max(peak, it->peak);
    }
    if (count == 0) return {-200.0, -200.0};
    return {db_of(std::sqrt(sum / static_cast<double>(count))), db_of(peak)};
}

void Output::release_ptt(KeyerSlot* ptt) {
    if (ptt == nullptr || !ptt->has_keyer()) return;
    MutexLock lock(ptt->mu);
    Status st = ptt->keyer().key(false);
    if (!st.ok()) CV_WARN(kLog, "ptt: unkey failed: {}", st.error());
}

PlayoutClock Output::clock_copy() {
    MutexLock lock(clock_mu_);
    return clock_;
}

}  // namespace corvane::audio
