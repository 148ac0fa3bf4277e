#include "corvane/gui/worker_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <thread>

namespace corvane::gui {
namespace {

using namespace std::chrono_literals;

// Waits until `done` holds, at most 20 s (sanitizer builds on a loaded machine).
bool wait_until(const std::function<bool()>& done) {
    for (auto end = std::chrono::steady_clock::now() + 20s; !done() && std::chrono::steady_clock::now() < end;)
        std::this_thread::sleep_for(5ms);
    return done();
}

TEST(WorkerPool, GrowsWhenEveryWorkerIsBusySoABlockedTaskHoldsUpNothing) {
    WorkerPool pool({2, 16, 200ms});
    std::promise<void> gate;
    auto open = gate.get_future().share();
    std::atomic<int> started{0};
    for (int i = 0; i < 10; ++i)
        pool.submit([&, open] {
            ++started;
            open.wait_for(30s);
        });
    wait_until([&] { return started.load() == 10; });
    EXPECT_EQ(started.load(), 10);  // all ten run at once, not two at a time
    EXPECT_EQ(pool.workers(), 10u);
    gate.set_value();
    // Extra workers leave after their idle time; the core stays.
    wait_until([&] { return pool.workers() <= 2; });
    EXPECT_EQ(pool.workers(), 2u);
}

TEST(WorkerPool, QueuesBeyondItsLimitAndSurvivesAThrowingTask) {
    WorkerPool pool({1, 2, 1000ms});
    std::atomic<int> done{0};
    pool.submit([] { throw std::runtime_error("task failure"); });
    for (int i = 0; i < 20; ++i)
        pool.submit([&] {
            std::this_thread::sleep_for(1ms);
            ++done;
        });
    wait_until([&] { return done.load() == 20; });
    EXPECT_EQ(done.load(), 20);
    EXPECT_LE(pool.workers(), 2u);
}

// What a task holds goes when it has run: a call's reply answers "the command
// ended without an answer" then, which may write out or start more work. A
// worker that let it go under the pool's lock deadlocked on the next submit.
TEST(WorkerPool, WhatATaskHoldsIsLetGoOutsideThePoolsLock) {
    WorkerPool pool({1, 2, 1000ms});
    std::atomic<bool> ran{false};
    std::atomic<bool> submitted{false};
    struct SubmitsWhenLetGo {
        WorkerPool& pool;
        std::atomic<bool>& ran;
        std::atomic<bool>& submitted;
        ~SubmitsWhenLetGo() {
            pool.submit([&ran = ran] { ran = true; });
            submitted = true;
        }
    };
    std::shared_ptr<SubmitsWhenLetGo> held(new SubmitsWhenLetGo{pool, ran, submitted});
    pool.submit([held = std::move(held)] {});
    EXPECT_TRUE(wait_until([&] { return ran.load() && submitted.load(); }));
}

}  // namespace
}  // namespace corvane::gui
