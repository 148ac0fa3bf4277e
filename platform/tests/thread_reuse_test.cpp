#include "corvane/thread_reuse.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <latch>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "corvane/thread.hpp"

namespace corvane {
namespace {

using namespace std::chrono_literals;

TEST(ThreadReuse, JobsRunAtOnceEachOnItsOwnNamedThread) {
    ThreadReuse threads("corvane-reuse");
    // Shared with the jobs: they still wake from the latches after the test
    // has returned (AddressSanitizer found them reading a finished frame).
    struct Gates {
        std::latch all_running{8};
        std::latch release{1};
    };
    auto gates = std::make_shared<Gates>();
    std::mutex mu;
    std::set<std::thread::id> ids;
    std::set<std::string> names;
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(threads
                        .run([&, gates] {
                            {
                                std::lock_guard lock(mu);
                                ids.insert(std::this_thread::get_id());
                                names.insert(current_thread_name());
                            }
                            gates->all_running.count_down();
                            gates->release.wait();
                        })
                        .ok());
    }
    gates->all_running.wait();  // would hang if a job waited for another to finish
    gates->release.count_down();
    std::lock_guard lock(mu);
    EXPECT_EQ(ids.size(), 8u);
    EXPECT_EQ(names, std::set<std::string>{"corvane-reuse"});
}

TEST(ThreadReuse, FinishedThreadTakesTheNextJobAndIdleOnesEnd) {
    // Idle for a second: long enough that a loaded machine still finds the
    // first thread waiting when the second job comes.
    ThreadReuse threads("reuse-test", 1s);
    auto wait_until = [](const std::function<bool()>& done) {
        for (auto end = std::chrono::steady_clock::now() + 10s; !done() && std::chrono::steady_clock::now() < end;)
            std::this_thread::sleep_for(2ms);
        return done();
    };
    std::atomic<std::thread::id> first{}, second{};
    std::atomic<bool> done{false};
    ASSERT_TRUE(threads.run([&] { first = std::this_thread::get_id(); }).ok());
    ASSERT_TRUE(wait_until([&] { return threads.idle_threads() == 1; }));
    ASSERT_TRUE(threads
                    .run([&] {
                        second = std::this_thread::get_id();
                        done = true;
                    })
                    .ok());
    ASSERT_TRUE(wait_until([&] { return done.load(); }));
    EXPECT_EQ(first.load(), second.load());
    EXPECT_TRUE(wait_until([&] { return threads.idle_threads() == 0; }));
}

}  // namespace
}  // namespace corvane
