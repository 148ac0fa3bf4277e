/*
 * Sends JSON client messages to the demo's message handler and checks three outcomes: lines
 * published, an optional reply, and changes to the demo state. A host line is published with its
 * answer and gets a reply, a tune command publishes without a reply and adds its release to the
 * schedule, and other named commands are declined. Time is set by hand through the Clocked
 * fixture, so the release can be reached by moving the clock and calling demo_tick.
 */
#include "corvane/host/demo_clients.hpp"

#include <gtest/gtest.h>

#include "corvane/host/demo_tick.hpp"
#include "demo_fixture.hpp"

namespace corvane::host {
namespace {

using nlohmann::json;
using testing::Clocked;

// The published messages are JSON texts; parsing them lets tests compare fields without depending
// on key order. Invalid JSON throws and fails the test.
std::vector<json> parsed(const DemoOut& out) {
    std::vector<json> r;
    for (const auto& m : out) r.push_back(json::parse(m));
    return r;
}

TEST(DemoClientMessage, HostLineIsLoggedAnsweredAndReplied) {
    Clocked k(DemoMode::Hf);
    auto o = demo_client_message(k.state, json{{"cmd", "host"}, {"line", "tune ?"}, {"id", 5}});
    auto msgs = parsed(o.publish);
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(msgs[0]["dir"], ">");
    EXPECT_EQ(msgs[0]["text"], "tune ?");
    EXPECT_EQ(msgs[1]["dir"], "<");
    EXPECT_EQ(msgs[1]["text"], "TUNE -5");
    ASSERT_TRUE(o.reply);
    EXPECT_EQ(o.reply->id, 5);
    EXPECT_EQ(o.reply->cmd, "host");
    EXPECT_TRUE(o.reply->ok);
    EXPECT_EQ(o.reply->text, "");
    EXPECT_EQ(k.state.log_ring.size(), 2u);
}

TEST(DemoClientMessage, HostLineEffectsApplyAndAMissingLineIsEmpty) {
    Clocked k(DemoMode::Hf);
    demo_client_message(k.state, json{{"cmd", "host"}, {"line", "BW500"}});
    EXPECT_EQ(k.state.bw, 500u);
    // A line that is not a string counts as an empty one: it is still logged and answered with
    // "OK".
    auto o = demo_client_message(k.state, json{{"cmd", "host"}, {"line", 12}, {"id", nullptr}});
    auto msgs = parsed(o.publish);
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(msgs[0]["text"], "");
    EXPECT_EQ(msgs[1]["text"], "OK");
    ASSERT_TRUE(o.reply);
    EXPECT_TRUE(o.reply->id.is_null());  // publish_reply sends nothing for it
}

TEST(DemoClientMessage, DriveLevel) {
    // The untouched drive is -5, so that value marks arguments that did not parse. The answer is
    // "OK" even then, which is why the state is checked as well.
    struct Case {
        const char* line;
        int64_t drive;
    } cases[] = {{"DRIVELEVEL -12", -12}, {"drivelevel -12", -12}, {"DriveLevel +3", 3}, {"DRIVELEVEL 7 ", 7},
                 {"DRIVELEVEL abc", -5},  {"DRIVELEVEL -", -5},    {"DRIVELEVEL +", -5}, {"DRIVELEVEL --1", -5},
                 {"DRIVELEVEL", -5},      {"DRIVELEVEL  ", -5}};
    for (const auto& c : cases) {
        Clocked k(DemoMode::Hf);
        auto o = demo_client_message(k.state, json{{"cmd", "host"}, {"line", c.line}});
        EXPECT_EQ(k.state.drive, c.drive) << c.line;
        EXPECT_EQ(parsed(o.publish).at(1)["text"], "OK") << c.line;
    }
}

TEST(DemoClientMessage, TuneLengthsAndTheReleaseStep) {
    // Lengths are held between 0.5 and 10 seconds, so 30 becomes 10 and 0.1 becomes 0.5. A missing
    // or non-numeric length, even the string "5", gives 3.
    struct Case {
        json secs;
        double expect;
    } cases[] = {{30, 10}, {0.1, 0.5}, {nullptr, 3}, {"5", 3}, {2.25, 2.25}};
    for (const auto& c : cases) {
        Clocked k(DemoMode::Hf);
        *k.x = 20;
        // "ptt" is false in the message, yet the state must still end up keyed.
        json m = {{"cmd", "tune"}, {"ptt", false}};
        if (!c.secs.is_null()) m["secs"] = c.secs;
        auto o = demo_client_message(k.state, m);
        EXPECT_FALSE(o.reply);
        EXPECT_DOUBLE_EQ(k.state.tune_until, 20 + c.expect);
        EXPECT_TRUE(k.state.ptt);  // PTT ON is logged as the engine's line
        auto msgs = parsed(o.publish);
        ASSERT_EQ(msgs.size(), 2u);
        EXPECT_EQ(msgs[0]["dir"], "#");
        EXPECT_TRUE(msgs[0]["text"].get<std::string>().starts_with("tune: 1500 Hz for ")) << msgs[0];
    }
    Clocked k(DemoMode::Hf);
    *k.x = 20;
    k.state.cycle = 0;
    // Tuning for 3 s from 20 puts the release at 23.0, where two steps already wait. It must go
    // behind both and ahead of 24.0, at index 3, so steps due at the same time keep their order of
    // arrival.
    k.state.schedule = {{21.0, step::HostLine{"#", "a"}},
                        {23.0, step::HostLine{"#", "b"}},
                        {23.0, step::HostLine{"#", "c"}},
                        {24.0, step::HostLine{"#", "d"}}};
    auto o = demo_client_message(k.state, json{{"cmd", "tune"}, {"secs", 3}});
    EXPECT_EQ(parsed(o.publish)[0]["text"], "tune: 1500 Hz for 3.0 s");
    ASSERT_EQ(k.state.schedule.size(), 5u);
    EXPECT_EQ(std::get<step::HostLine>(k.state.schedule[3].kind).line, "PTT OFF");
    // Tuning shows until the end; the release then keys the transmitter off.
    DemoOut out;
    *k.x = 23;
    demo_tick(k.state, 23, out);
    EXPECT_FALSE(k.state.ptt);
    // "tuning" follows from the time passed in, not from PTT: it is still true at 22.9 after the
    // release has run, and false at exactly 23.0.
    EXPECT_EQ(json::parse(demo_status_json(k.state, 22.9))["tuning"], true);
    EXPECT_EQ(json::parse(demo_status_json(k.state, 23.0))["tuning"], false);
}

TEST(DemoClientMessage, OtherCommandsAreNotTakenAndJunkIsIgnored) {
    Clocked k(DemoMode::Hf);
    auto o = demo_client_message(k.state, json{{"cmd", "rig_set"}, {"id", "7"}});
    ASSERT_TRUE(o.reply);
    EXPECT_EQ(o.reply->id, "7");
    EXPECT_EQ(o.reply->cmd, "rig_set");
    EXPECT_FALSE(o.reply->ok);
    EXPECT_EQ(o.reply->text, "demo: not taken");
    EXPECT_TRUE(o.publish.empty());
    // An array, a bare string, a numeric "cmd" and a missing "cmd": none names a command, so there
    // is nothing to reply to.
    for (const json& junk : {json::array({1, 2}), json("host"), json{{"cmd", 3}}, json{{"line", "x"}}}) {
        auto j = demo_client_message(k.state, junk);
        EXPECT_FALSE(j.reply) << junk;
        EXPECT_TRUE(j.publish.empty()) << junk;
    }
    EXPECT_TRUE(k.state.log_ring.empty());
}

}  // namespace
}  // namespace corvane::host
