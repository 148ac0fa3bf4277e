/*
 * Checks the test tone both as blocks of samples and as a source that can be stopped midway,
 * without any audio device. The expected values rest on a sine period of 32 samples and a
 * 480-sample cosine fade at each end. Positions count from the start of the tone, so pieces
 * computed separately can be compared with one whole tone.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "corvane/audio/sound/test_tone.hpp"

namespace corvane::audio {
namespace {

// Rises from 0 at c = 0 through 0.5 at 240 to 1 at 480; past 480 the cosine would fall again.
float envelope(int c) { return 0.5f - 0.5f * std::cos(static_cast<float>(c) * 3.1415927f / 480.0f); }

TEST(TestTone, HalfSecondTone) {
    auto s = test_tone_samples(24000, 0.8f, 0, 24000);
    ASSERT_EQ(s.size(), 24000u);
    EXPECT_EQ(s[0], 0.0f);
    EXPECT_EQ(s[23999], 0.0f);
    EXPECT_NEAR(s[16], 0.0f, 1e-6f);  // half a period
    EXPECT_FLOAT_EQ(s[8], std::sin(3.1415927f / 2) * envelope(8) * 0.8f);
    // Past the fade the full amplitude; the waveform repeats every 32 samples.
    EXPECT_FLOAT_EQ(s[1000], 0.8f);
    EXPECT_EQ(s[2000], s[2032]);
}

TEST(TestTone, ChunksAreTheSameWaveform) {
    auto whole = test_tone_samples(10000, 0.5f, 0, 10000);
    std::vector<float> joined;
    // 777 is no multiple of 32, so each chunk starts at another phase; the last starts at 9324 and
    // must be cut to 676 samples.
    for (std::int64_t start = 0; start < 10000; start += 777) {
        auto c = test_tone_chunk(start, 777, 10000, 0.5f);
        joined.insert(joined.end(), c.begin(), c.end());
    }
    EXPECT_EQ(joined, whole);
    EXPECT_TRUE(test_tone_samples(100, 1.0f, 50, 50).empty());
    EXPECT_TRUE(test_tone_chunk(100, 10, 100, 1.0f).empty());
}

TEST(TestTone, StopFadesOverTheNext480Samples) {
    auto amp = std::make_shared<std::atomic<float>>(1.0f);
    auto stop = std::make_shared<std::atomic<bool>>(false);
    ToneSource tone(480000, amp, stop);
    EXPECT_EQ(tone.next(0, 2400).size(), 2400u);
    stop->store(true);
    auto fade = tone.next(2400, 2400);
    ASSERT_EQ(fade.size(), 480u);
    EXPECT_EQ(fade.back(), 0.0f);
    // The fade's samples are the closing envelope of a tone ending at 2880.
    EXPECT_EQ(fade, test_tone_samples(2880, 1.0f, 2400, 2880));
    EXPECT_TRUE(tone.next(2880, 2400).empty());
}

TEST(TestTone, AmplitudeIsReadForEveryChunk) {
    auto amp = std::make_shared<std::atomic<float>>(1.0f);
    auto stop = std::make_shared<std::atomic<bool>>(false);
    ToneSource tone(48000, amp, stop);
    // 2400 is 75 whole periods and lies past the fade, so the blocks at 2400 and 2432 differ only
    // by amplitude.
    auto a = tone.next(2400, 32);
    amp->store(0.1f);
    auto b = tone.next(2432, 32);
    for (int i = 0; i < 32; ++i) EXPECT_FLOAT_EQ(b[i], a[i] * 0.1f) << i;
    EXPECT_EQ(tone.next(47990, 2400).size(), 10u);
    EXPECT_TRUE(tone.next(48000, 2400).empty());
}

}  // namespace
}  // namespace corvane::audio
