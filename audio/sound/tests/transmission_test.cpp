/*
 * Runs whole transmissions against a simulated output device and a keyer that records its calls,
 * then compares key, release and sample times on the wall clock. Each test builds its own device,
 * lets transmit() block until the sound is over, and reads the results from three places: the
 * returned sample range, the recorded keyer calls and the samples the device took. Since the
 * device runs in real time, the time checks allow a few milliseconds early and a larger margin
 * late. The last test drives the output alone, with a device that stops taking samples.
 */
#include "corvane/audio/sound/transmission.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "corvane/base/wall_clock.hpp"
#include "corvane/log/log.hpp"
#include "fake_device.hpp"

namespace corvane::audio {
namespace {

using testing::FakeDevice;
using testing::RecordingKeyer;
using testing::StepSource;

// Keying and releases are planned to the millisecond but a loaded machine
// wakes late: never early by more than the sleep's 2 ms finish, late by at
// most this.
constexpr double kLate = 0.05;

// The device is built from the output, so `out` must stay declared before `dev`. The constructor
// returns once the output reports that it has started, or records a failure after 30 s.
struct Rig {
    std::shared_ptr<Output> out = std::make_shared<Output>(0.05, 256);
    FakeDevice dev{out};
    Rig() { EXPECT_TRUE(out->wait_started(30)); }
};

TEST(Transmission, KeysLeadPlusLatencyBeforeTheFirstSamplePlays) {
    Rig rig;
    auto keyer = std::make_shared<RecordingKeyer>(0.1, 0.05, 0.0);
    Transmission tx(rig.out, keyer);
    StepSource src(0.5f);
    double t0 = wall_seconds();
    auto [first, end] = tx.transmit(src, 4800, true);
    EXPECT_EQ(end - first, 4800);
    EXPECT_FALSE(tx.key_failed());

    // The three delays are asked for before anything is keyed, and each planned time is noted
    // before the key call it belongs to.
    EXPECT_EQ(keyer->order(), (std::vector<std::string>{"lead", "latency", "tail", "note_key_at", "key(true)",
                                                        "note_release_at", "key(false)"}));
    const auto* planned = keyer->find("note_key_at");
    const auto* key = keyer->find("key", 1);
    double play = rig.out->sample_time(first);
    // Lead 0.1 s plus latency 0.05 s makes 0.15 s; the first sample must come at least another 5
    // ms after that, less 2 ms of tolerance.
    EXPECT_GE(play, t0 + 0.155 - 0.002);
    EXPECT_NEAR(planned->arg, play - 0.15, 0.002);
    EXPECT_GE(key->at, planned->arg - 0.0025);
    EXPECT_LE(key->at, planned->arg + kLate);

    // The sound itself starts at `first`, after silence.
    auto played = rig.dev.played();
    // Strictly greater, because played[end] is read below to see the silence after the sound.
    ASSERT_GT(played.size(), static_cast<std::size_t>(end));
    EXPECT_EQ(played[first - 1], 0.0f);
    EXPECT_EQ(played[first], 0.5f);
    EXPECT_EQ(played[end - 1], 0.5f);
    EXPECT_EQ(played[end], 0.0f);
}

TEST(Transmission, WithoutLeadItKeysAtTheStartAndPlaysFromTheFirstFreePosition) {
    Rig rig;
    auto keyer = std::make_shared<RecordingKeyer>(0, 0, 0);
    Transmission tx(rig.out, keyer);
    StepSource src(0.25f);
    // Taken before transmit(), so it is a lower bound: the device keeps running between the two
    // calls and the actual start may be later.
    std::int64_t s = rig.out->start_position(tx.start_lead());
    auto [first, end] = tx.transmit(src, 2400, true);
    EXPECT_GE(first, s);
    const auto* key = keyer->find("key", 1);
    EXPECT_NEAR(keyer->find("note_key_at")->arg, rig.out->sample_time(first), 0.05);
    EXPECT_LE(key->at, keyer->find("note_key_at")->arg + kLate);
}

// The release comes after the end has played plus the tail, and never
// sooner than 45 ms after it.
TEST(Transmission, ReleasesAfterTheEndPlusTheTail) {
    // The expected wait is the larger of the tail and 45 ms: a tail of 0.3 s wins, while one of
    // 0.01 s still returns only after 45 ms.
    struct Case {
        bool ptt;
        double tail;
        double wait;  // how long after the end's play time it returns
    } cases[] = {{false, 0, 0.045}, {true, 0.3, 0.3}, {true, 0.01, 0.045}};
    for (const auto& c : cases) {
        Rig rig;
        auto keyer = std::make_shared<RecordingKeyer>(0, 0, c.tail);
        Transmission tx(rig.out, c.ptt ? std::shared_ptr<TxKeyer>(keyer) : nullptr);
        StepSource src(0.5f);
        auto [first, end] = tx.transmit(src, 4800, c.ptt);
        double done = wall_seconds();
        double end_plays = rig.out->sample_time(end);
        EXPECT_GE(done, end_plays + c.wait - 0.0025) << c.tail;
        EXPECT_LE(done, end_plays + c.wait + kLate + 0.02) << c.tail;
        if (!c.ptt) {
            EXPECT_TRUE(keyer->calls().empty());
            continue;
        }
        const auto* release = keyer->find("key", 0);
        ASSERT_NE(release, nullptr);
        EXPECT_GE(release->at, end_plays + c.tail - 0.0025);
        // The noted release time follows the tail even when the return waits longer: with a tail
        // of 0.01 s it is 10 ms after the end, not 45 ms.
        EXPECT_NEAR(keyer->find("note_release_at")->arg, end_plays + c.tail, 0.002);
    }
}

TEST(Transmission, StreamsInChunksAndStopsWhereTheSourceEnds) {
    // `asked` lists the position and length of each request to the source. The next request starts
    // where the delivered samples ended: with a stop at 3000 the second request yields 600
    // samples, so the third asks from 3000, gets nothing and ends the sound. When the total is
    // reached first, as with 7300, no extra request follows.
    struct Case {
        std::int64_t total;
        std::int64_t ends_at;
        std::vector<std::pair<std::int64_t, std::int64_t>> asked;
        std::int64_t played;
    } cases[] = {
        {2400 * 3 + 100, INT64_MAX, {{0, 2400}, {2400, 2400}, {4800, 2400}, {7200, 100}}, 7300},
        // A stop before the tone starts: one chunk queued, played, released.
        {48000, 1000, {{0, 2400}, {1000, 2400}}, 1000},
        {48000, 3000, {{0, 2400}, {2400, 2400}, {3000, 2400}}, 3000},
    };
    for (const auto& c : cases) {
        Rig rig;
        auto keyer = std::make_shared<RecordingKeyer>(0, 0, 0);
        Transmission tx(rig.out, keyer);
        StepSource src(0.5f, c.ends_at);
        auto [first, end] = tx.transmit(src, c.total, true);
        EXPECT_EQ(src.asked(), c.asked) << c.total << " " << c.ends_at;
        EXPECT_EQ(end - first, c.played);
        EXPECT_NE(keyer->find("key", 0), nullptr);
    }
}

TEST(Transmission, TwentyChunksOf2400ForOneSecond) {
    Rig rig;
    Transmission tx(rig.out, nullptr);
    StepSource src(0.5f);
    auto [first, end] = tx.transmit(src, 48000, false);
    std::vector<std::pair<std::int64_t, std::int64_t>> want;
    for (std::int64_t i = 0; i < 20; ++i) want.emplace_back(i * 2400, 2400);
    EXPECT_EQ(src.asked(), want);
    EXPECT_EQ(end - first, 48000);
    // Back to back: no silence inside the sound.
    auto played = rig.dev.played();
    // Stops at the first wrong sample, as one gap could otherwise report thousands of failures.
    for (std::int64_t i = first; i < end; ++i) ASSERT_EQ(played[i], 0.5f) << i;
}

TEST(Transmission, AFailedKeyIsLoggedAndTheReleaseStillComes) {
    log::Capture logs;
    Rig rig;
    auto keyer = std::make_shared<RecordingKeyer>(0, 0, 0);
    // Both key calls fail from here on, the release as well as the keying; the sound must still
    // play in full and the release must still be tried.
    keyer->fail_keying();
    Transmission tx(rig.out, keyer);
    StepSource src(0.5f);
    auto [first, end] = tx.transmit(src, 2400, true);
    EXPECT_EQ(end - first, 2400);
    EXPECT_TRUE(logs.contains("ptt: key failed: the port is gone"));
    EXPECT_TRUE(tx.key_failed());
    EXPECT_TRUE(logs.contains("ptt: unkey failed: the port is gone"));
    EXPECT_NE(keyer->find("key", 0), nullptr);
}

TEST(Transmission, AFailingDeviceReleasesAtOnce) {
    log::Capture logs;
    Rig rig;
    auto keyer = std::make_shared<RecordingKeyer>(0, 0, 0);
    Transmission tx(rig.out, keyer);
    StepSource src(0.5f);
    // transmit() blocks this thread, so the failure has to come from another one. It waits up to
    // about 3 s for the key to go on, so that there is something to release.
    auto failer = spawn_thread("failer", [&] {
        for (int i = 0; i < 3000 && !keyer->find("key", 1); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        rig.dev.pause(true);
        rig.out->device_failed();
    });
    double t0 = wall_seconds();
    tx.transmit(src, 48000 * 5, true);
    failer->join();
    EXPECT_LT(wall_seconds() - t0, 4.0);  // not the 5 s of sound
    EXPECT_TRUE(logs.contains("ptt: released: the output device failed"));
    EXPECT_NE(keyer->find("key", 0), nullptr);
    EXPECT_FALSE(tx.keyed());
}

TEST(Output, WaitPlayedGivesUpWhenTheDeviceStopsTakingSamples) {
    log::Capture logs;
    auto out = std::make_shared<Output>(0.05, 256, OutputLimits{0.3});
    FakeDevice dev(out);
    ASSERT_TRUE(out->wait_started(30));
    dev.pause(true);  // still counts as running, but takes nothing
    std::atomic<bool> keyed{false};
    // 480 samples past what the device has taken, a position it cannot reach while paused, so only
    // the 0.3 s limit can end the wait.
    std::int64_t p = out->handed_position() + 480;
    double t0 = wall_seconds();
    out->wait_played(p, 0, nullptr, keyed);
    EXPECT_GE(wall_seconds() - t0, 0.3);
    EXPECT_TRUE(logs.contains(
        fmt::format("output: the writer has not moved for 0.3 s (sample {} not handed to the device)", p)));
}

}  // namespace
}  // namespace corvane::audio
