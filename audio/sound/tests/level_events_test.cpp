/*
 * Checks the level events from the numbers up to the running loops: the exact JSON text, the
 * levels read from a Capture, the tick-by-tick alive decision, and the two loops that emit events
 * until a stop flag is set. The loop tests run the loop on its own thread, collect its events in a
 * Recorder, wait for some to arrive, then set the flag and join before looking at the last one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "corvane/audio/sound/level_events.hpp"
#include "corvane/mutex.hpp"

namespace corvane::audio {
namespace {

TEST(LevelEvents, PayloadsInKeyOrderWithNullForNonFinite) {
    double inf = std::numeric_limits<double>::infinity();
    double nan = std::numeric_limits<double>::quiet_NaN();
    // Whole strings are compared, so key order, spacing and the trailing .0 are all part of the
    // contract. The peak is passed before the rms.
    EXPECT_EQ(in_level_json(true, -62.5, 6.0, -6.0, -9.0),
              R"({"alive":true,"floor":-62.5,"gain_db":6.0,"kind":"in","peak":-6.0,"rms":-9.0})");
    // Covers negative infinity, NaN and positive infinity in one call; -200.0 is finite and stays
    // a number.
    EXPECT_EQ(in_level_json(false, -inf, nan, inf, -200.0),
              R"({"alive":false,"floor":null,"gain_db":null,"kind":"in","peak":null,"rms":-200.0})");
    EXPECT_EQ(out_level_json(-200.0, -200.0), R"({"kind":"out","peak":-200.0,"rms":-200.0})");
    EXPECT_EQ(out_level_json(nan, -3.5), R"({"kind":"out","peak":null,"rms":-3.5})");
}

TEST(LevelEvents, InputLevels) {
    Capture c;
    auto before = input_levels(c);
    EXPECT_EQ(before.rms, -200.0);
    EXPECT_EQ(before.peak, -200.0);
    EXPECT_EQ(before.floor, -200.0);

    // Less than one chunk: nothing measured, nothing counted yet.
    std::vector<float> part(100, 0.5f);
    // These 100 samples stay pending and shift the next block: its sample 0 gets index 100 in the
    // capture.
    c.add_block(part.data(), part.size(), 1.0);
    EXPECT_EQ(input_levels(c).rms, -200.0);

    // An old loud sample leaves the 250 ms peak window; a NaN never counts.
    std::vector<float> x(24000, 0.25f);
    x[0] = 1.0f;
    x[23000] = std::numeric_limits<float>::quiet_NaN();
    // Negative on purpose: the peak must come from the magnitude, so -0.5 beats the 0.25 around it
    // and gives about -6.02 dB.
    x[23001] = -0.5f;
    c.add_block(x.data(), x.size(), 1.1);
    auto lv = input_levels(c);
    EXPECT_NEAR(lv.peak, 20 * std::log10(0.5), 1e-6);
    EXPECT_TRUE(std::isfinite(lv.rms));
}

TEST(LevelEvents, AliveTurnsFalseOnTheTenthStillTick) {
    // The three lists run in parallel, one entry per tick, and must have equal lengths because the
    // loop indexes them all by the size of totals.
    struct Row {
        std::vector<std::int64_t> totals;
        std::vector<bool> device;
        std::vector<bool> want;
    };
    std::vector<Row> rows = {
        // Moving input stays alive; the first tick counts as moved.
        {{0, 480, 960}, {true, true, true}, {true, true, true}},
        // Ten still ticks after the first: the tenth is not alive, movement revives it.
        {{5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 6},
         {true, true, true, true, true, true, true, true, true, true, true, true},
         {true, true, true, true, true, true, true, true, true, true, false, true}},
        // A device that is down is not alive at once.
        {{0, 480, 960}, {true, false, true}, {true, false, true}},
    };
    for (size_t r = 0; r < rows.size(); ++r) {
        // A fresh tracker for each row, so that still ticks do not carry over.
        AliveTracker t;
        for (size_t i = 0; i < rows[r].totals.size(); ++i)
            EXPECT_EQ(t.tick(rows[r].totals[i], rows[r].device[i]), rows[r].want[i]) << "row " << r << " tick " << i;
    }
}

// The mutex is needed because the loop's thread appends while the test thread polls the size.
struct Recorder {
    Mutex mu;
    std::vector<std::string> events GUARDED_BY(mu);
    // The returned function holds a pointer to this Recorder, which must therefore outlive the
    // loop using it.
    LevelEmitter emitter() {
        return [this](std::string s) {
            MutexLock lock(mu);
            events.push_back(std::move(s));
        };
    }
    size_t size() {
        MutexLock lock(mu);
        return events.size();
    }
};

// Gives up after 10 s and returns false, so a loop that never emits fails the test instead of
// hanging it.
bool wait_for(const std::function<bool()>& cond) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

TEST(LevelEvents, PreviewLoopSendsNoFinalEvent) {
    Capture c;
    std::atomic<bool> stop{true};
    Recorder rec;
    // Runs on the test's own thread, which works only because the flag is already set and the call
    // returns at once.
    preview_levels(rec.emitter(), c, stop, {0.001, 0.25});
    EXPECT_EQ(rec.size(), 0u);  // stopped before the first tick

    stop = false;
    std::thread t([&] { preview_levels(rec.emitter(), c, stop, {0.001, 0.25}); });
    ASSERT_TRUE(wait_for([&] { return rec.size() >= 2; }));
    stop = true;
    t.join();
    // The thread has been joined, but events is declared as guarded by mu, so reading it still
    // takes the lock.
    MutexLock lock(rec.mu);
    EXPECT_EQ(rec.events.back(),
              R"({"alive":true,"floor":-200.0,"gain_db":0.0,"kind":"in","peak":-200.0,"rms":-200.0})");
}

TEST(LevelEvents, ToneLoopEndsWithTheSilenceEvent) {
    Output out(0.04, 256);
    std::atomic<bool> stop{false};
    Recorder rec;
    std::thread t([&] { tone_levels(rec.emitter(), out, stop, {0.001, 0.25}); });
    // Waiting for one event before the stop proves that the loop has begun to emit.
    ASSERT_TRUE(wait_for([&] { return rec.size() >= 1; }));
    stop = true;
    t.join();
    MutexLock lock(rec.mu);
    EXPECT_EQ(rec.events.back(), R"({"kind":"out","peak":-200.0,"rms":-200.0})");
}

}  // namespace
}  // namespace corvane::audio
