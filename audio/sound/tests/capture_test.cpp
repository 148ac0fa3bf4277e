#include "corvane/audio/sound/capture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace corvane::audio {
namespace {

std::vector<float> tone(std::size_t n, double hz, double amp, std::size_t from = 0) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<float>(amp * std::sin(2 * std::numbers::pi * hz * double(i + from) / 48000));
    return v;
}

void feed(Capture& c, const std::vector<float>& v, double t = 1000.0) { c.add_block(v.data(), v.size(), t); }

TEST(Capture, MeasuresOnlyWholeChunks) {
    Capture c;
    feed(c, std::vector<float>(100, 0.5f));
    EXPECT_EQ(c.last_level_db(), -200);
    EXPECT_EQ(c.total_samples(), 0);
    EXPECT_EQ(c.next_index(), 100);

    Capture d;
    feed(d, std::vector<float>(1000, 0.5f));
    EXPECT_EQ(d.total_samples(), 960);  // two chunks
    EXPECT_EQ(d.next_index(), 1000);    // 40 pending
    EXPECT_NEAR(d.last_level_db(), 20 * std::log10(0.5), 1e-9);
}

TEST(Capture, GainIsClampedAndAppliedFromTheNextBlock) {
    struct Case {
        double db;
        float gain;
    } cases[] = {{30, 10.0f}, {-30, 0.1f}, {NAN, 1.0f}, {INFINITY, 1.0f}, {0, 1.0f}, {6, 1.9952623f}};
    for (const auto& k : cases) {
        Capture c;
        c.set_gain(k.db);
        feed(c, std::vector<float>(480, 0.01f));
        EXPECT_NEAR(c.last_level_db(), 20 * std::log10(0.01 * k.gain), 1e-4) << k.db;
        EXPECT_NEAR(c.gain_db(), 20 * std::log10(k.gain), 1e-5) << k.db;
    }
}

TEST(Capture, SilenceHasNoRunAndAZeroFloor) {
    Capture c;
    feed(c, std::vector<float>(48000, 0.0f));
    EXPECT_EQ(c.last_level_db(), 20 * std::log10(1e-10));
    EXPECT_EQ(c.floor_level(), 0);
    EXPECT_EQ(c.run_start(), -1);
    EXPECT_FALSE(c.floor_from_highpass());
}

// Hum at 50 Hz over a little noise: the plain levels are all hum, the
// high-passed ones the noise, so the floor must come from the high-passed series.
TEST(Capture, HumMakesTheFloorComeFromTheHighPassedSeries) {
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0, 0.001);
    std::vector<float> v = tone(48000 * 3, 50, 0.1);
    for (auto& x : v) x += static_cast<float>(noise(rng));
    Capture c;
    feed(c, v);
    EXPECT_TRUE(c.floor_from_highpass());
    EXPECT_NEAR(20 * std::log10(c.floor_level()), -60, 3);  // the noise, not the hum's -23 dB

    // A 1500 Hz tone passes the high-pass: the plain series is kept.
    Capture d;
    feed(d, tone(48000 * 3, 1500, 0.1));
    EXPECT_FALSE(d.floor_from_highpass());
    EXPECT_NEAR(20 * std::log10(d.floor_level()), 20 * std::log10(0.1 / std::sqrt(2.0)), 0.1);
}

TEST(Capture, ALongRunShortensTheFloorWindowAndQuietEndsIt) {
    Capture c;
    // 10 s of quiet-but-not-silent (below the sound level), then 5 s of tone.
    feed(c, std::vector<float>(480 * 1000, 0.0f));
    feed(c, tone(480 * 500, 1500, 0.1));
    EXPECT_EQ(c.run_start(), 1000);
    // With the window at the run, the floor is the tone's level, not the
    // zeros that still lie within the last 20 s.
    EXPECT_NEAR(c.floor_level(), 0.1 / std::sqrt(2.0), 1e-3);

    // 199 quiet chunks keep the run, 200 end it at the next sound chunk.
    feed(c, std::vector<float>(480 * 199, 0.0f));
    feed(c, tone(480, 1500, 0.1));
    EXPECT_EQ(c.run_start(), 1000);
    feed(c, std::vector<float>(480 * 200, 0.0f));
    feed(c, tone(480, 1500, 0.1));
    EXPECT_EQ(c.run_start(), 1000 + 500 + 199 + 1 + 200);
}

TEST(Capture, SamplesByAbsoluteIndex) {
    Capture c;
    std::vector<float> v(5000);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>(i);
    feed(c, v);
    std::int64_t n = c.total_samples();  // 4800 measured, 200 pending
    auto got = c.samples(n - 12000, n);
    ASSERT_EQ(got.size(), static_cast<std::size_t>(n));
    EXPECT_EQ(got.front(), 0.0f);
    EXPECT_EQ(got.back(), static_cast<float>(n - 1));
    EXPECT_TRUE(c.samples(10, 10).empty());
    EXPECT_TRUE(c.samples(20, 10).empty());
    EXPECT_EQ(c.samples(4790, 9999).size(), 10u);
}

// Past 11.52 M samples the ring keeps the newest two minutes; the older
// ones read as silence, and the meter and the clock go on.
TEST(Capture, KeepsTheNewestTwoMinutes) {
    Capture c;
    std::vector<float> block = tone(48000, 1500, 0.25);  // whole cycles: blocks join seamlessly
    double t = 1000;
    for (int s = 0; s < 241; ++s, t += 1) c.add_block(block.data(), block.size(), t);
    std::int64_t n = c.total_samples();
    ASSERT_EQ(n, 241 * 48000);
    EXPECT_EQ(c.samples(0, 4), (std::vector<float>{0, 0, 0, 0}));
    auto newest = c.samples(n - 5'760'000, n - 5'760'000 + 2);
    EXPECT_EQ(newest, (std::vector<float>{block[0], block[1]}));
    EXPECT_NEAR(c.last_level_db(), 20 * std::log10(0.25 / std::sqrt(2.0)), 1e-3);
    EXPECT_NEAR(c.floor_level(), 0.25 / std::sqrt(2.0), 1e-3);
    // The last block came in at 1240: its last sample arrived then.
    EXPECT_NEAR(c.sample_time(n), 1240, 1e-6);
}

TEST(Capture, SampleTimeTakesTheLeastDelayedArrival) {
    Capture c;
    std::vector<float> block(480, 0.0f);
    // Blocks of 10 ms arriving 1000.010, 1000.025 (late), 1000.030 ...
    double times[] = {1000.010, 1000.025, 1000.030, 1000.040};
    for (double t : times) c.add_block(block.data(), block.size(), t);
    // The least delayed anchor says sample 0 arrived at 1000.000.
    EXPECT_NEAR(c.sample_time(0), 1000.000, 1e-9);
    EXPECT_NEAR(c.sample_time(960), 1000.020, 1e-9);
}

TEST(Percentile, InterpolatesBetweenSortedValues) {
    EXPECT_EQ(percentile({1, 2, 3, 4}, 50), 2.5);
    EXPECT_EQ(percentile({4, 1, 3, 2}, 0), 1);
    EXPECT_EQ(percentile({4, 1, 3, 2}, 100), 4);
    EXPECT_EQ(percentile({}, 5), 0);
    EXPECT_NEAR(percentile({0, 10}, 5), 0.5, 1e-12);
}

}  // namespace
}  // namespace corvane::audio
