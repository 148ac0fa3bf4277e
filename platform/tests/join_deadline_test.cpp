/*
 * Checks that a join gives up at its deadline without ending the thread, and that a body which
 * throws still counts as finished. The shared finished flag lets the test follow a thread it has
 * already let go.
 */
#include "corvane/join_deadline.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "corvane/wake_word.hpp"

namespace corvane {
namespace {

TEST(JoinWithDeadline, JoinsAFinishedThreadAndLetsAStuckOneGo) {
    auto quick = spawn_joinable("join-quick", [] {});
    ASSERT_TRUE(quick.ok());
    EXPECT_TRUE(join_with_deadline(std::move(quick.value()), 10));

    // The stuck thread holds its own references, so letting it go is safe.
    auto gate = std::make_shared<WakeWord>();
    // The 30 s cap ends the thread even if the gate is not raised.
    auto stuck = spawn_joinable("join-stuck", [gate] {
        auto t0 = std::chrono::steady_clock::now();
        while (gate->value() == 0 && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(30)) gate->wait(0, 1);
    });
    ASSERT_TRUE(stuck.ok());
    // Copied first, because the join below takes the rest by move.
    auto finished = stuck->finished;
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(join_with_deadline(std::move(stuck.value()), 0.1));
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(100));
    gate->raise();
    // At most 3000 steps of 10 ms, about 30 s.
    for (int i = 0; i < 3000 && !finished->load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(finished->load());
}

TEST(JoinWithDeadline, AThrowingBodyStillCountsAsFinished) {
    auto t = spawn_joinable("join-throw", [] { throw std::runtime_error("boom"); });
    ASSERT_TRUE(t.ok());
    EXPECT_TRUE(join_with_deadline(std::move(t.value()), 10));
}

}  // namespace
}  // namespace corvane
