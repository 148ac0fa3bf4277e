/*
 * Collects incoming mono audio, keeps about the last two minutes with a level history, and
 * estimates the noise floor. A block enters through add_block, which applies the gain and cuts the
 * stream into fixed chunks; measure_chunk then updates levels, sample ring, time anchors and the
 * current run of sound, and at intervals has renew_floor recompute the floor. Samples and chunks
 * are numbered from the start of the capture, and the start counters turn those numbers into
 * positions in the trimmed stores. mu_ guards everything except the gain, which is atomic so that
 * set_gain does not wait for a block.
 */
#include "corvane/audio/sound/capture.hpp"
#include "corvane/base/wall_clock.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace corvane::audio {
namespace {

// Two minutes kept; the stores grow to twice that before the oldest half goes
// in one move, so trimming costs little per sample.
constexpr std::size_t kRingKeep = 5'760'000;
constexpr std::size_t kRingMax = 11'520'000;
constexpr std::size_t kAnchorKeep = 12'000;
constexpr std::size_t kAnchorMax = 24'000;
constexpr std::size_t kHistKeep = 12'000;
constexpr std::size_t kHistMax = 24'000;

constexpr double kSoundLevel = 1e-6;
constexpr std::int64_t kQuietEndsRun = 199;  // more quiet chunks than this end a run
constexpr std::int64_t kFloorEvery = 20;     // chunks between floor renewals (200 ms)
constexpr std::int64_t kFloorWindow = 2000;  // 20 s
constexpr std::int64_t kMinRun = 300;        // a run shortens the window after 3 s
constexpr std::int64_t kAnchorReach = 100;

// 4th-order Butterworth high-pass at 250 Hz for 48 kHz: two transposed
// direct-form II sections.
struct Section {
    double b0, b1, b2, a1, a2;
};
constexpr Section kHighPass[2] = {
    {0.9703986082004724, -1.9407972164009448, 0.9703986082004724, -1.940277513705531, 0.9413169190963585},
    {0.9873693913145843, -1.9747387826291687, 0.9873693913145843, -1.9742099911308104, 0.9752675741275268},
};

// Needs v.size() >= keep, otherwise the erase range is invalid; the callers check the size first.
template <class V>
void keep_newest(V& v, std::size_t keep) {
    v.erase(v.begin(), v.end() - static_cast<std::ptrdiff_t>(keep));
}

}  // namespace

// Takes a copy because it sorts, and interpolates between neighbours: for {1, 2, 3, 4} and p = 50,
// x is 1.5 and the result 2 + 0.5 * (3 - 2) = 2.5.
double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    double x = static_cast<double>(values.size() - 1) * p / 100.0;
    auto lo = static_cast<std::size_t>(std::floor(x));
    auto hi = static_cast<std::size_t>(std::ceil(x));
    return values[lo] + (x - static_cast<double>(lo)) * (values[hi] - values[lo]);
}

void Capture::add_block(const float* samples, std::size_t count, double time) {
    float gain = gain_.load(std::memory_order_relaxed);
    MutexLock lock(mu_);
    std::size_t first = pending_.size();
    pending_.insert(pending_.end(), samples, samples + count);
    // Only the new samples are scaled; those left from the previous block already had the gain of
    // their own arrival.
    if (gain != 1.0f)
        for (std::size_t i = first; i < pending_.size(); ++i) pending_[i] *= gain;
    std::size_t done = 0;
    // All chunks completed by one block get the same time. A remainder shorter than kChunk waits
    // in pending_ for the next block.
    while (pending_.size() - done >= static_cast<std::size_t>(kChunk)) {
        measure_chunk(pending_.data() + done, time);
        done += kChunk;
    }
    if (done > 0) pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(done));
}

void Capture::measure_chunk(const float* x, double time) {
    double sum = 0, hp_sum = 0;
    for (int i = 0; i < kChunk; ++i) {
        double v = x[i];
        sum += v * v;
        double y = v;
        for (int s = 0; s < 2; ++s) {
            const Section& c = kHighPass[s];
            // The filter state carries over from chunk to chunk, so chunk edges cause no jumps in
            // the high-pass level.
            double* st = hp_state_[s];
            double out = c.b0 * y + st[0];
            st[0] = c.b1 * y - c.a1 * out + st[1];
            st[1] = c.b2 * y - c.a2 * out;
            y = out;
        }
        hp_sum += y * y;
    }
    double raw = std::sqrt(sum / kChunk);
    double hp = std::sqrt(hp_sum / kChunk);

    if (raw_.size() >= kHistMax) {
        std::size_t drop = raw_.size() - kHistKeep;
        keep_newest(raw_, kHistKeep);
        keep_newest(hp_, kHistKeep);
        // hist_start_ is the chunk number of raw_[0]. It must move with every trim, since
        // renew_floor finds chunk c at c - hist_start_.
        hist_start_ += static_cast<std::int64_t>(drop);
    }
    raw_.push_back(raw);
    hp_.push_back(hp);
    chunks_ += 1;

    ring_.insert(ring_.end(), x, x + kChunk);
    if (ring_.size() > kRingMax) {
        std::size_t drop = ring_.size() - kRingKeep;
        keep_newest(ring_, kRingKeep);
        ring_start_ += static_cast<std::int64_t>(drop);
    }
    total_ += kChunk;
    // The anchor pairs the sample count after this chunk with its time. total_ only grows, which
    // keeps anchors_ sorted for the binary search in sample_time.
    anchors_.emplace_back(total_, time);
    if (anchors_.size() > kAnchorMax) keep_newest(anchors_, kAnchorKeep);

    if (raw > kSoundLevel) {
        // A pause of up to 199 quiet chunks stays inside the run; with 200 or more, the next sound
        // starts a new one.
        if (!run_active_ || quiet_ > kQuietEndsRun) {
            run_active_ = true;
            run_start_ = chunks_ - 1;
        }
        quiet_ = 0;
    } else {
        quiet_ += 1;
    }
    // The first chunk already renews the floor, then chunks 21, 41 and so on.
    if ((chunks_ - 1) % kFloorEvery == 0) renew_floor();
}

void Capture::renew_floor() {
    std::int64_t end = chunks_;
    std::int64_t s = run_active_ ? run_start_ : end;
    // Starts at the run when it is long enough but shorter than the window. With end 5000, a run
    // from 4500 gives start 4500, while one from 4800 has only 200 chunks and the window starts at
    // 3000.
    std::int64_t start = (end - kFloorWindow < s && end - s >= kMinRun && end >= s) ? s : end - kFloorWindow;
    start = std::max({start, std::int64_t{0}, hist_start_});
    std::vector<double> raws, hps;
    for (std::int64_t c = start; c < end; ++c) {
        auto i = static_cast<std::size_t>(c - hist_start_);
        if (raw_[i] > kSoundLevel) {
            raws.push_back(raw_[i]);
            hps.push_back(hp_[i]);
        }
    }
    // Only chunks with sound are compared here, so digital silence cannot sway the choice; the
    // floor itself is then taken over all chunks of the window.
    use_hp_ = !raws.empty() && percentile(raws, 5) > 1.25 * percentile(hps, 5);
    const std::vector<double>& series = use_hp_ ? hp_ : raw_;
    std::vector<double> window(series.begin() + (start - hist_start_), series.begin() + (end - hist_start_));
    floor_ = percentile(std::move(window), 5);
}

void Capture::set_gain(double db) {
    // Checked before the clamp, because std::clamp would let a NaN through.
    if (!std::isfinite(db)) db = 0;
    db = std::clamp(db, -20.0, 20.0);
    float g = db == 0 ? 1.0f : static_cast<float>(std::pow(10.0, db / 20.0));
    gain_.store(g, std::memory_order_relaxed);
}

double Capture::gain_db() const {
    return 20.0 * std::log10(static_cast<double>(gain_.load(std::memory_order_relaxed)));
}

std::int64_t Capture::total_samples() const {
    MutexLock lock(mu_);
    return total_;
}

std::int64_t Capture::next_index() const {
    MutexLock lock(mu_);
    return total_ + static_cast<std::int64_t>(pending_.size());
}

// Samples already trimmed from the ring come back as zeros, so that out[k] still belongs to index
// from + k after from is raised to 0. The end is cut to total_, which leaves out pending samples.
std::vector<float> Capture::samples(std::int64_t from, std::int64_t to) const {
    MutexLock lock(mu_);
    from = std::max<std::int64_t>(from, 0);
    to = std::min(to, total_);
    if (to <= from) return {};
    std::vector<float> out(static_cast<std::size_t>(to - from), 0.0f);
    std::int64_t kept = std::max(from, ring_start_);
    for (std::int64_t i = kept; i < to; ++i)
        out[static_cast<std::size_t>(i - from)] = ring_[static_cast<std::size_t>(i - ring_start_)];
    return out;
}

double Capture::last_level_db() const {
    MutexLock lock(mu_);
    if (raw_.empty()) return -200;
    return 20.0 * std::log10(std::max(raw_.back(), 1e-10));
}

double Capture::floor_level() const {
    MutexLock lock(mu_);
    return floor_;
}

bool Capture::floor_from_highpass() const {
    MutexLock lock(mu_);
    return use_hp_;
}

std::int64_t Capture::run_start() const {
    MutexLock lock(mu_);
    return run_active_ ? run_start_ : -1;
}

// Each anchor gives an offset, its time minus its count in seconds. A late callback can only raise
// that value, so the smallest among up to 100 neighbours on each side is used. An index past the
// last anchor uses the last ones, and with no anchors the result is the current time.
double Capture::sample_time(std::int64_t index) const {
    MutexLock lock(mu_);
    if (anchors_.empty()) return wall_seconds();
    auto below = std::lower_bound(anchors_.begin(), anchors_.end(), index,
                                  [](const auto& a, std::int64_t i) { return a.first < i; });
    auto n = static_cast<std::int64_t>(anchors_.size());
    std::int64_t k = std::min<std::int64_t>(below - anchors_.begin(), n - 1);
    std::int64_t lo = std::max<std::int64_t>(k - kAnchorReach, 0);
    std::int64_t hi = std::min<std::int64_t>(k + kAnchorReach, n - 1);
    double offset = std::numeric_limits<double>::infinity();
    for (std::int64_t i = lo; i <= hi; ++i) {
        const auto& [count, time] = anchors_[static_cast<std::size_t>(i)];
        offset = std::min(offset, time - static_cast<double>(count) / kMeterRate);
    }
    return static_cast<double>(index) / kMeterRate + offset;
}

}  // namespace corvane::audio
