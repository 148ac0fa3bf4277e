#include "corvane/gui/event_batch.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane::gui {
namespace {

using Names = std::vector<std::string>;

// Each row: how many events are pushed into a queue of `capacity` places before
// one take, what the take hands over, and how many it counts as dropped.
TEST(EventBatch, TakesWhatCameInOrderAndDropsTheOldestBeyondItsBound) {
    struct Case {
        size_t capacity;
        int pushed;
        Names names;
        size_t dropped;
    };
    const Case cases[] = {
        {4, 0, {}, 0},
        {4, 1, {"e0"}, 0},
        {4, 4, {"e0", "e1", "e2", "e3"}, 0},
        {4, 5, {"e1", "e2", "e3", "e4"}, 1},
        {4, 11, {"e7", "e8", "e9", "e10"}, 7},
        {1, 3, {"e2"}, 2},
    };
    for (const Case& c : cases) {
        EventBatch batch(c.capacity);
        for (int i = 0; i < c.pushed; ++i) batch.push("e" + std::to_string(i), "{\"n\":" + std::to_string(i) + "}");
        auto taken = batch.take();
        EXPECT_EQ(taken.names, c.names) << c.pushed << " into " << c.capacity;
        EXPECT_EQ(taken.dropped, c.dropped) << c.pushed << " into " << c.capacity;
        ASSERT_EQ(taken.payloads.size(), taken.names.size());
        for (size_t k = 0; k < taken.names.size(); ++k)
            EXPECT_EQ(taken.payloads[k], "{\"n\":" + taken.names[k].substr(1) + "}");
        // The count is of what went since the last take.
        EXPECT_EQ(batch.take().dropped, 0u);
    }
}

TEST(EventBatch, OnlyTheFirstEventSinceATakeAsksForAFlush) {
    EventBatch batch;
    EXPECT_TRUE(batch.push("status-msg", "{}"));
    EXPECT_FALSE(batch.push("status-msg", "{}"));
    EXPECT_FALSE(batch.push("engine-msg", "{}"));
    EXPECT_EQ(batch.take().names.size(), 3u);
    // An empty take still ends the batch: the next event asks again.
    EXPECT_TRUE(batch.push("status-msg", "{}"));
    (void)batch.take();
    (void)batch.take();
    EXPECT_TRUE(batch.push("status-msg", "{}"));
}

}  // namespace
}  // namespace corvane::gui
