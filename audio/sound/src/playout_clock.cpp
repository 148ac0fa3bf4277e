/*
 * Maps sample positions to time offsets as a list of segments, each valid from its start position.
 * add feeds one measured offset per callback and lowers the current segment to the smallest seen,
 * since delays only make offsets larger. restart_at makes the next add open a new segment.
 */
#include "corvane/audio/sound/playout_clock.hpp"

#include <algorithm>

namespace corvane::audio {

void PlayoutClock::add(double offset, std::int64_t position, double tolerance) {
    recent_.emplace_back(offset, position);
    while (recent_.size() > kRecent) recent_.pop_front();

    if (segments_.empty()) {
        reset_ = false;
        segments_.push_back({std::numeric_limits<std::int64_t>::min(), offset});
    } else if (reset_) {
        reset_ = false;
        segments_.push_back({reset_position_, offset});
    } else {
        double c = segments_.back().offset;
        // One late offset is taken as jitter, two as a real shift. With c = 10.000, tolerance
        // 0.005 and recent offsets 10.000, 10.020, 10.018, a new segment with 10.018 starts at the
        // first one's position.
        bool late_pair =
            recent_.size() == kRecent && recent_[1].first > c + tolerance && recent_[2].first > c + tolerance;
        if (late_pair) {
            segments_.push_back({recent_[0].second, std::min(recent_[1].first, recent_[2].first)});
        } else if (offset < c) {  // a NaN offset compares false and leaves it
            segments_.back().offset = offset;
        }
    }
    while (segments_.size() > kMaxSegments) segments_.pop_front();
}

void PlayoutClock::restart_at(std::int64_t position) {
    recent_.clear();
    reset_ = true;
    reset_position_ = position;
}

// Needs at least one segment; Output checks empty() first. Positions before the oldest kept
// segment use that segment's offset.
double PlayoutClock::offset_at(std::int64_t position) const {
    for (auto it = segments_.rbegin(); it != segments_.rend(); ++it)
        if (it->start <= position) return it->offset;
    return segments_.front().offset;
}

}  // namespace corvane::audio
