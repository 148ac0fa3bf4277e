/*
 * Steps the demo's state machine by hand: each test passes the time to the tick itself, so no
 * thread or real waiting is involved. A tick fills the schedule when a new cycle begins, then runs
 * the steps that are due, which change the state or append JSON messages to the output. Step times
 * inside a cycle are offsets that become absolute once the cycle's start is added.
 */
#include "corvane/host/demo_tick.hpp"

#include <gtest/gtest.h>

#include "corvane/host/demo_script.hpp"
#include "demo_fixture.hpp"

namespace corvane::host {
namespace {

using nlohmann::json;
using testing::Clocked;

TEST(DemoTick, StartTickLeavesTheBacklogsEmpty) {
    for (auto mode : {DemoMode::Hf, DemoMode::FmNarrow, DemoMode::FmWide}) {
        Clocked k(mode);
        DemoOut out;
        demo_tick(k.state, 0, out);
        EXPECT_TRUE(out.empty());
        EXPECT_TRUE(k.state.log_ring.empty());
        EXPECT_TRUE(k.state.activity_ring.empty());
        EXPECT_EQ(k.state.cycle, 0);
        // The first tick does fill the schedule; it emits nothing because no step is due at 0.
        EXPECT_FALSE(k.state.schedule.empty());
    }
}

TEST(DemoTick, ExactlyOneFiftyStartsCycleOneWithoutTheStartUpSteps) {
    Clocked k(DemoMode::Hf);
    DemoOut out;
    demo_tick(k.state, 0, out);
    *k.x = 149.99;
    demo_tick(k.state, 149.99, out);
    // Cycle 0 has used up its steps by now, and a hundredth short of 150 no new cycle has begun.
    EXPECT_TRUE(k.state.schedule.empty());
    *k.x = 150;
    out.clear();
    demo_tick(k.state, 150, out);
    EXPECT_EQ(k.state.cycle, 1);
    ASSERT_FALSE(k.state.schedule.empty());
    // Schedule times are absolute: 150 for the start of cycle 1 plus an offset of 8.
    EXPECT_DOUBLE_EQ(k.state.schedule.front().time, 158.0);  // the heard CQ's frame
    for (const auto& st : k.state.schedule) {
        if (auto* h = std::get_if<step::HostLine>(&st.kind)) {
            EXPECT_NE(h->line, "MYCALL N0CALL N0CALL-1");
        }
    }
}

TEST(DemoTick, StepsRunInListOrderEvenWhenEarlierTimesFollow) {
    Clocked k(DemoMode::Hf);
    k.state.cycle = 0;  // nothing else gets scheduled
    k.state.schedule.push_back({5.0, step::HostLine{"#", "first"}});
    k.state.schedule.push_back({1.0, step::HostLine{"#", "second"}});
    DemoOut out;
    // At 2 the second step's time has passed, but it waits behind the first, which is due at 5.
    // The tick stops at the first step not yet due, so the later call runs both.
    demo_tick(k.state, 2, out);
    EXPECT_TRUE(out.empty());
    demo_tick(k.state, 5, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(json::parse(out[0])["text"], "first");
    EXPECT_EQ(json::parse(out[1])["text"], "second");
}

TEST(DemoTick, FramesLiveUntilOneSecondAfterTheirEnd) {
    // At time 5 a frame that ended at 4.0 is exactly one second old and goes; one that ended a
    // hair later stays.
    std::vector<DemoFrame> frames = {{0, 0, 0, 1, 4.0, 0, 1}, {0, 0, 0, 1, 4.0000001, 0, 2}};
    demo_frames_retain(frames, 5);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].level, 2);
}

TEST(DemoTick, OverlappingFramesTheFirstCounts) {
    Clocked k(DemoMode::Hf);
    k.state.frames = {{0, 0, 0, 1, 3, 2300, 10}, {0, 0, 0, 2, 4, 500, 20}};
    // The first frame lasts from 1 to 3 and the second from 2 to 4. At 2.5 both are on the air and
    // list order decides; at 4.5 neither is, which gives a null pointer.
    EXPECT_EQ(demo_active_frame(k.state, 2.5)->level, 10);
    EXPECT_EQ(demo_active_frame(k.state, 3.5)->level, 20);
    EXPECT_EQ(demo_active_frame(k.state, 4.5), nullptr);
}

TEST(DemoTick, StepKindsRunTheirEffects) {
    Clocked k(DemoMode::Hf);
    auto& s = k.state;
    *k.x = 160;
    DemoOut out;
    // The third argument is the cycle's start, so offsets 3 and 4 become 153 and 154.
    demo_run_step(s, {0, step::Frame{1, 100, 200, 3, 4, 1, 9}}, 150, out);
    ASSERT_EQ(s.frames.size(), 1u);
    EXPECT_EQ(s.frames[0].start, 153);
    EXPECT_EQ(s.frames[0].end, 154);
    demo_run_step(s, {0, step::ClipUntil{2.2}}, 150, out);
    EXPECT_DOUBLE_EQ(s.clip_until, 152.2);
    demo_run_step(s, {0, step::CallsKnown{true}}, 150, out);
    EXPECT_TRUE(s.calls_known);
    EXPECT_TRUE(out.empty());
    demo_run_step(s, {0, step::FmConstellation{20, 3}}, 150, out);
    EXPECT_TRUE(out.empty());  // nothing in HF mode
    demo_run_step(s, {0, step::Light{"CQ", 0.8, 0, false}}, 150, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(json::parse(out[0])["name"], "control burst");
    // The message is stamped from the clock, set to 160 above, not from the cycle's start at 150.
    EXPECT_EQ(json::parse(out[0])["t"], testing::kStartWall + 160);
    out.clear();
    demo_run_step(s, {0, step::Activity{"hello", "info"}}, 150, out);
    ASSERT_EQ(out.size(), 1u);
    // An activity is both sent out and kept in the ring.
    EXPECT_EQ(s.activity_ring.size(), 1u);
}

}  // namespace
}  // namespace corvane::host
