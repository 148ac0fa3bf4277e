/*
 * Checks that a wait depends on the counter value its caller last saw: it sleeps while the counter
 * still holds that value, and a raise() that came earlier is not lost.
 */
#include "corvane/wake_word.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "corvane/thread.hpp"

namespace corvane {
namespace {

double since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

TEST(WakeWord, TimesOutWhenNobodyRaises) {
    WakeWord w;
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(w.wait(w.value(), 0.05));
    EXPECT_GE(since(t0), 0.045);
}

TEST(WakeWord, ChangedCounterReturnsAtOnce) {
    WakeWord w;
    std::uint32_t seen = w.value();
    w.raise();
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(w.wait(seen, 10));
    EXPECT_LT(since(t0), 1.0);
    // Nothing was raised since the value passed here, so a wait of zero seconds reports a timeout.
    EXPECT_FALSE(w.wait(w.value(), 0));
}

TEST(WakeWord, RaiseWakesASleeper) {
    WakeWord w;
    std::atomic<bool> woke{false};
    // Read before the thread starts: if raise() runs before the thread first looks, the values
    // already differ and it does not sleep.
    std::uint32_t seen = w.value();
    auto t = spawn_thread("wake-test", [&] {
        // A spurious return re-checks, as every caller does.
        auto t0 = std::chrono::steady_clock::now();
        while (w.value() == seen && since(t0) < 20) w.wait(seen, 20);
        woke = true;
    });
    ASSERT_TRUE(t.ok());
    w.raise();
    t->join();
    EXPECT_TRUE(woke);
}

}  // namespace
}  // namespace corvane
