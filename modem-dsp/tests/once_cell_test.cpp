/*
 * Checks that a OnceCell runs its builder at most once and hands every caller the same stored
 * outcome, whether value or error.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "corvane/base/once_cell.hpp"

namespace corvane {
namespace {

TEST(OnceCell, ConcurrentFirstUsersRunTheBuilderOnce) {
    OnceCell<int> cell;
    std::atomic<int> runs{0};
    std::vector<const int*> seen(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] {
            seen[i] = &cell.get_or_init([&]() -> Result<int> {
                               ++runs;
                               // The pause keeps the first build running while other threads
                               // arrive, so they have to wait for it and cannot simply find it
                               // finished.
                               std::this_thread::sleep_for(std::chrono::milliseconds(20));
                               return 42;
                           })
                           .value();
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(runs.load(), 1);
    for (const int* p : seen) EXPECT_EQ(p, seen[0]);
    EXPECT_EQ(*seen[0], 42);
}

TEST(OnceCell, AFailedBuildIsKeptAndNotRetried) {
    OnceCell<int> cell;
    int runs = 0;
    auto failing = [&]() -> Result<int> {
        ++runs;
        return fail("the builder failed");
    };
    EXPECT_EQ(cell.get_or_init(failing).error(), "the builder failed");
    // This builder would succeed, but the cell already holds the failure and does not call it.
    EXPECT_EQ(cell.get_or_init([]() -> Result<int> { return 1; }).error(), "the builder failed");
    EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace corvane
