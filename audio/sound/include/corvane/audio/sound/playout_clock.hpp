// Maps a sample position to the wall-clock time at which it leaves the sound
// card. Each output callback gives an observation: the time its buffer's end
// will play less that position / 48000 (the offset). Within a segment the
// offset kept is the smallest seen, so a callback that runs late never makes
// samples seem to play later; two late observations in a row (a real shift of
// the device's timing) start a new segment, and so does a restart after the
// device came back.
#pragma once

#include <cstdint>
#include <deque>
#include <limits>
#include <utility>

namespace corvane::audio {

class PlayoutClock {
public:
    static constexpr std::size_t kMaxSegments = 256;
    static constexpr std::size_t kRecent = 3;

    void add(double offset, std::int64_t position, double tolerance);
    // The device resumed at `position`: the next observation starts a segment there.
    void restart_at(std::int64_t position);

    bool empty() const { return segments_.empty(); }
    // Offset of the newest segment starting at or before `position` (the oldest
    // one when it precedes them all). Only meaningful when not empty.
    double offset_at(std::int64_t position) const;

    struct Segment {
        std::int64_t start;
        double offset;
    };
    const std::deque<Segment>& segments() const { return segments_; }

private:
    std::deque<std::pair<double, std::int64_t>> recent_;  // (offset, position), oldest first
    std::deque<Segment> segments_;
    bool reset_ = false;
    std::int64_t reset_position_ = 0;
};

}  // namespace corvane::audio
