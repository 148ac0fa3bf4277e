// `ChildSlot`, the child both supervisors hold, against real children.
#include "corvane/gui/child_slot.hpp"

#include <gtest/gtest.h>

#include "proc_fixture.hpp"

namespace corvane::gui {
namespace {

using testing::wait_until;
using namespace std::chrono_literals;

SpawnedChild shell(const std::string& script) {
    auto spawned = ChildProcess::spawn("/bin/sh", {"-c", script});
    EXPECT_TRUE(spawned.ok()) << spawned.error();
    return std::move(spawned).value();
}

// A look keeps the ended child (the observer's stop leaves it to the
// watcher); a reap gives its code and releases it with its stdin.
TEST(ChildSlot, QuitEndsTheChildALookKeepsItAReapReleasesIt) {
    SpawnedChild spawned = shell(R"(read line; [ "$line" = quit ] && exit 3; exit 9)");
    ChildSlot slot;
    slot.hold(spawned);
    EXPECT_FALSE(spawned.stdin_pipe.valid()) << "the slot holds the stdin";
    EXPECT_EQ(slot.pid(), spawned.child->pid());
    EXPECT_TRUE(slot.running());
    auto look = slot.try_wait();
    ASSERT_TRUE(look.ok());
    EXPECT_FALSE(*look);

    slot.write_quit();
    ASSERT_TRUE(wait_until([&] {
        look = slot.try_wait();
        return look.ok() && look->has_value();
    }));
    EXPECT_EQ(**look, 3) << "the child read \"quit\"";
    EXPECT_TRUE(slot.held());

    auto reaped = slot.reap();
    ASSERT_TRUE(reaped.ok());
    EXPECT_EQ(*reaped, 3);
    EXPECT_FALSE(slot.held());
    EXPECT_FALSE(slot.pid());
    EXPECT_FALSE(slot.running());
    reaped = slot.reap();
    ASSERT_TRUE(reaped.ok());
    EXPECT_FALSE(*reaped) << "an empty slot has nothing to reap";
}

// `is_running` of both supervisors: a child found ended is let go.
TEST(ChildSlot, RunningReleasesAnEndedChild) {
    SpawnedChild spawned = shell("exit 0");
    auto child = spawned.child;
    ChildSlot slot;
    slot.hold(spawned);
    ASSERT_TRUE(child->wait_for(10s));
    EXPECT_FALSE(slot.running());
    EXPECT_FALSE(slot.held());
}

// The engine's stop takes the child out and ends it itself; the observer's
// forced end leaves it held for the watcher's exit code.
TEST(ChildSlot, KillLeavesTheChildHeldTakeEmptiesTheSlot) {
    SpawnedChild spawned = shell("sleep 30");
    ChildSlot slot;
    slot.hold(spawned);
    ASSERT_TRUE(slot.kill_group().ok());
    ASSERT_TRUE(wait_until([&] {
        auto r = slot.try_wait();
        return r.ok() && r->has_value();
    }));
    EXPECT_TRUE(slot.held());
    EXPECT_EQ(*slot.try_wait().value(), kForcedEndCode);

    auto [child, in] = slot.take();
    ASSERT_TRUE(child);
    EXPECT_TRUE(in.valid());
    EXPECT_FALSE(slot.held());
    EXPECT_TRUE(slot.kill_group().ok()) << "nothing to end";
}

}  // namespace
}  // namespace corvane::gui
