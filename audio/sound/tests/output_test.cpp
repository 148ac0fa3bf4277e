/*
 * Plays the sound card's part by hand against Output and its PlayoutClock. Pulling a buffer
 * advances the handed position, which decides where queued chunks land, and the reported callback
 * times give the clock its offset between sample positions and seconds. Positions count samples
 * from 0 at 48000 a second, so the expected values below can be worked out exactly. Just the
 * waiting and level tests depend on real time.
 */
#include "corvane/audio/sound/output.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "fake_device.hpp"

namespace corvane::audio {
namespace {

// Joins the pulled buffers, so on a fresh Output index i of the result is sample position i. The
// handed position moves on by buffers * n, and the next call continues from there.
std::vector<float> pull_n(Output& out, std::size_t buffers, std::size_t n = 480) {
    std::vector<float> all, buf(n);
    for (std::size_t i = 0; i < buffers; ++i) {
        out.pull(buf.data(), n);
        all.insert(all.end(), buf.begin(), buf.end());
    }
    return all;
}

TEST(Output, ChunksPlayAtTheirPositionAndBackToBack) {
    Output out(0.05, 256);
    auto a = out.queue_chunk(std::vector<float>(500, 1.0f), 1000);
    auto b = out.queue_chunk(std::vector<float>(500, 0.5f), 0);  // right after: no gap
    // Five buffers cover 0 to 2400. The first chunk crosses the buffer edge at 1440 and the second
    // the one at 1920, so both are put together from two pulls.
    auto played = pull_n(out, 5);
    for (std::size_t i = 0; i < played.size(); ++i) {
        float want = i < 1000 ? 0.0f : i < 1500 ? 1.0f : i < 2000 ? 0.5f : 0.0f;
        ASSERT_EQ(played[i], want) << i;
    }
    EXPECT_EQ(out.wait_placed(a, 0), std::make_pair(std::int64_t{1000}, std::int64_t{1500}));
    EXPECT_EQ(out.wait_placed(b, 0), std::make_pair(std::int64_t{1500}, std::int64_t{2000}));
    EXPECT_EQ(out.wait_placed(a, 0), std::nullopt);  // collected once
}

TEST(Output, AChunkStartingInsideABufferCopiesWhatFits) {
    Output out(0.05, 256);
    std::vector<float> ramp(1000);
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i + 1);
    auto id = out.queue_chunk(ramp, 100);
    auto first = pull_n(out, 1);
    EXPECT_EQ(first[99], 0.0f);
    EXPECT_EQ(first[100], 1.0f);
    EXPECT_EQ(first[479], 380.0f);  // 380 of its samples in this buffer
    // The whole range is known once the chunk has started, although just 480 of its 1100 positions
    // have been handed out.
    EXPECT_EQ(out.wait_placed(id, 0), std::make_pair(std::int64_t{100}, std::int64_t{1100}));
    auto second = pull_n(out, 1);
    EXPECT_EQ(second[0], 381.0f);  // the rest follows in the next buffer
}

TEST(Output, NothingPlaysEarlyAndAChunkQueuedLateStartsAtTheHandOver) {
    Output out(0.05, 256);
    pull_n(out, 2);  // 960 handed
    auto id = out.queue_chunk(std::vector<float>(10, 1.0f), 0);
    pull_n(out, 1);
    EXPECT_EQ(out.wait_placed(id, 0), std::make_pair(std::int64_t{960}, std::int64_t{970}));
}

// Steady callbacks observe an offset of 1000 s; late ones arrive 30 ms later.
TEST(PlayoutClock, TwoLateCallbacksStartASegmentOneDoesNot) {
    Output out(0.05, 256);
    auto feed = [&](int k, double late) {
        // Callback k reports the position after its own block: 1000 + k * 0.01 + 0.01 s of delay,
        // less (k + 1) * 480 / 48000, gives an offset of 1000 for each k when late is 0.
        std::int64_t pos = (k + 1) * 480;
        out.note_callback(pos, 1000.0 + k * 0.01 + late, 0.01);
    };
    for (int k = 0; k < 5; ++k) feed(k, 0);
    feed(5, 0.03);  // one late callback
    feed(6, 0);
    feed(7, 0);
    auto clock = out.clock_copy();
    ASSERT_EQ(clock.segments().size(), 1u);
    EXPECT_NEAR(clock.offset_at(0), 1000.0, 1e-9);

    feed(8, 0.03);
    feed(9, 0.031);  // two in a row: the timing really moved
    clock = out.clock_copy();
    ASSERT_EQ(clock.segments().size(), 2u);
    EXPECT_EQ(clock.segments().back().start, 8 * 480);  // the callback before them
    // The two late callbacks give offsets of 1000.03 and 1000.031, and the segment takes the
    // lower.
    EXPECT_NEAR(clock.segments().back().offset, 1000.03, 1e-9);
    // Either side of the boundary: the last sample before it keeps the old offset, so times
    // already given for earlier sound don't shift.
    EXPECT_NEAR(out.sample_time(8 * 480 - 1), (8 * 480 - 1) / 48000.0 + 1000.0, 1e-9);
    EXPECT_NEAR(out.sample_time(48000), 1.0 + 1000.03, 1e-9);

    // An earlier observation lowers the offset; a NaN leaves it.
    out.note_callback(11 * 480, NAN, 0.01);
    // 1000.135 + 0.01 of delay - 12 * 480 / 48000 = 1000.025, which is below 1000.03 and so
    // replaces it within the same segment.
    out.note_callback(12 * 480, 1000.0 + 11 * 0.01 + 0.025, 0.01);
    EXPECT_NEAR(out.clock_copy().segments().back().offset, 1000.025, 1e-9);
}

TEST(PlayoutClock, KeepsAtMost256Segments) {
    PlayoutClock clock;
    for (int i = 0; i < 1000; ++i) {
        // Each round opens a segment and gives it one observation, so 1000 are made and the oldest
        // have to go.
        clock.restart_at(i * 480);
        clock.add(i, i * 480, 0.02);
    }
    EXPECT_EQ(clock.segments().size(), PlayoutClock::kMaxSegments);
    EXPECT_EQ(clock.segments().back().start, 999 * 480);
    EXPECT_EQ(clock.offset_at(0), clock.segments().front().offset);  // before all kept ones
}

TEST(Output, WaitStartedEndsAtItsDeadlineOrWhenClosed) {
    Output out(0.05, 256);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(out.wait_started(0.3));
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(300));

    auto closer = spawn_thread("closer", [&] {
        // The pause gives the wait below time to begin, so that close() has to wake a waiting
        // thread.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        out.close();
    });
    t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(out.wait_started(30));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
    closer->join();

    Output live(0.05, 256);
    // The empty deleter lets the device share an Output that lives on the stack. Being declared
    // after it, dev is also destroyed before it.
    testing::FakeDevice dev(std::shared_ptr<Output>(&live, [](Output*) {}));
    EXPECT_TRUE(live.wait_started(30));
    dev.stop();
}

TEST(Output, SampleHandedNeedsTheMarginBeyond) {
    Output out(0.05, 256);
    pull_n(out, 1, 1256);  // handed 1256
    // With a margin of 256, sample 1000 needs more than 1256 handed: exactly 1256 is not enough,
    // 1257 is.
    EXPECT_FALSE(out.sample_handed(1000));
    pull_n(out, 1, 1);
    EXPECT_TRUE(out.sample_handed(1000));
}

TEST(Output, RecentLevelsOfWhatWasPlayed) {
    Output out(0.05, 256);
    // -200 dB stands for no sound at all, where a logarithm of zero would give minus infinity.
    EXPECT_EQ(out.recent_levels(0.25), std::make_pair(-200.0, -200.0));
    out.queue_chunk(std::vector<float>(480, 0.5f), 0);
    pull_n(out, 1);
    auto [rms, peak] = out.recent_levels(0.25);
    EXPECT_NEAR(rms, 20 * std::log10(0.5), 1e-9);
    EXPECT_NEAR(peak, 20 * std::log10(0.5), 1e-6);
    pull_n(out, 1);  // silence now counts in the mean
    // 480 samples at 0.5 and 480 at zero halve the mean square from 0.25 to 0.125, about -9.03 dB.
    EXPECT_NEAR(out.recent_levels(0.25).first, 20 * std::log10(0.5 / std::sqrt(2.0)), 1e-9);
    // Longer than the 0.25 s window: levels age by the clock, even when nothing more is pulled.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(out.recent_levels(0.25), std::make_pair(-200.0, -200.0));
}

TEST(Output, AReopenDropsTheQueueAndSkipsTheOutage) {
    Output out(0.05, 256);
    pull_n(out, 1);
    out.note_callback(480, 1000.0, 0.02);
    out.queue_chunk(std::vector<float>(4800, 1.0f), 480);
    out.device_failed();
    EXPECT_FALSE(out.is_live());
    out.device_reopened(72000);  // 1.5 s down
    EXPECT_TRUE(out.is_live());
    EXPECT_EQ(out.handed_position(), 480 + 72000);
    auto played = pull_n(out, 1);
    EXPECT_EQ(played[0], 0.0f);  // the queued sound was dropped
    // One callback is enough after a reopen, unlike the two needed for a late one. It reports
    // 72960, yet the segment starts at 72480, where handing out resumed.
    out.note_callback(out.handed_position(), 1001.6, 0.02);
    auto clock = out.clock_copy();
    ASSERT_EQ(clock.segments().size(), 2u);
    EXPECT_EQ(clock.segments().back().start, 480 + 72000);  // the resume position
}

}  // namespace
}  // namespace corvane::audio
