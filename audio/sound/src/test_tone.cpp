#include "corvane/audio/sound/test_tone.hpp"

#include <algorithm>
#include <cmath>

namespace corvane::audio {
namespace {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;

float tone_sample(std::int64_t i, std::int64_t total, float amplitude) {
    std::int64_t c = std::min(i, total - 1 - i);
    float g = 1.0f;
    if (c <= kToneFade - 1) g = 0.5f - 0.5f * std::cos(static_cast<float>(c) * kPi / static_cast<float>(kToneFade));
    std::int64_t k = (i * kToneHz) % kToneRate;
    // The multiplication first, as the reference waveform does it.
    float angle = static_cast<float>(k) * kTwoPi / static_cast<float>(kToneRate);
    return std::sin(angle) * (g * amplitude);
}

}  // namespace

std::vector<float> test_tone_samples(std::int64_t total, float amplitude, std::int64_t from, std::int64_t to) {
    std::vector<float> out;
    if (to <= from) return out;
    out.reserve(static_cast<std::size_t>(to - from));
    for (std::int64_t i = from; i < to; ++i) out.push_back(tone_sample(i, total, amplitude));
    return out;
}

std::vector<float> test_tone_chunk(std::int64_t start, std::int64_t count, std::int64_t total, float amplitude) {
    return test_tone_samples(total, amplitude, start, std::min(total, start + count));
}

std::vector<float> ToneSource::next(std::int64_t start, std::int64_t count) {
    float amp = amplitude_->load(std::memory_order_relaxed);
    if (!fade_end_ && stop_->load(std::memory_order_relaxed)) fade_end_ = std::min(total_, start + kToneFade);
    if (fade_end_) {
        // The closing fade: a tone whose total is the fade end, so its last
        // samples follow the falling half of the envelope.
        if (start >= *fade_end_) return {};
        return test_tone_samples(*fade_end_, amp, start, std::min(*fade_end_, start + count));
    }
    return test_tone_chunk(start, count, total_, amp);
}

}  // namespace corvane::audio
