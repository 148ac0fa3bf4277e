// The operator's test tone: a 1500 Hz sine at 48 kHz whose first and last 480
// samples (10 ms) rise from and fall to zero along a raised cosine, so the tone
// never clicks. Its amplitude can change while it plays and a stop ends it
// with the same 10 ms fade. The phase comes from the position alone
// ((i * 1500) mod 48000), so the waveform repeats every 32 samples whatever
// the chunking, and the arithmetic is 32-bit float throughout so every build
// plays the same samples.
//
//     auto amp = std::make_shared<std::atomic<float>>(0.5f);
//     auto stop = std::make_shared<std::atomic<bool>>(false);
//     ToneSource tone(48000, amp, stop);         // one second
//     auto [first, end] = tx.transmit(tone, 48000, true);
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "corvane/audio/sound/transmission.hpp"

namespace corvane::audio {

inline constexpr int kToneHz = 1500;
inline constexpr int kToneRate = 48000;
inline constexpr std::int64_t kToneFade = 480;

// The samples of positions from <= i < to of a tone of `total` samples (none
// when to <= from).
std::vector<float> test_tone_samples(std::int64_t total, float amplitude, std::int64_t from, std::int64_t to);
// test_tone_samples(total, amplitude, start, min(total, start + count)).
std::vector<float> test_tone_chunk(std::int64_t start, std::int64_t count, std::int64_t total, float amplitude);

// One playing tone. The amplitude and the stop flag are shared with the
// commands that change them and read once per chunk without a lock.
class ToneSource : public SampleSource {
public:
    ToneSource(std::int64_t total, std::shared_ptr<std::atomic<float>> amplitude,
               std::shared_ptr<std::atomic<bool>> stop)
        : total_(total), amplitude_(std::move(amplitude)), stop_(std::move(stop)) {}

    // The next chunk, or nothing once the tone (or its closing fade) is over.
    std::vector<float> next(std::int64_t start, std::int64_t count) override;

    std::int64_t total() const { return total_; }
    std::optional<std::int64_t> fade_end() const { return fade_end_; }

private:
    std::int64_t total_;
    std::shared_ptr<std::atomic<float>> amplitude_;
    std::shared_ptr<std::atomic<bool>> stop_;
    std::optional<std::int64_t> fade_end_;  // set once the stop was seen: the tone now ends here
};

}  // namespace corvane::audio
