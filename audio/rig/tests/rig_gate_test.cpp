// The CAT gate as a function of the push-to-talk instants, at a chosen now.
#include <gtest/gtest.h>

#include "corvane/audio/rig/rig_poll.hpp"

namespace corvane::audio {
namespace {

using std::chrono::milliseconds;

// An empty result lets the CAT command through; otherwise the text says why it must wait. A key
// instant blocks from 0.5 s before it until just under 5 s after it.
TEST(CatGate, ByTable) {
    // A fixed instant far from the clock's zero makes the limits exact and leaves room for the
    // negative offsets.
    const RigClock::time_point now = RigClock::time_point(std::chrono::hours(1000));
    auto at = [&](int ms) { return now + milliseconds(ms); };
    const std::string next = "next to a PTT command";
    const std::string link = "while transmitting in a link (release time not known)";
    const std::string gap = "waiting for a gap in the link";
    struct Case {
        const char* what;
        GateInputs in;
        std::optional<std::string> reason;
    };
    // Takes its inputs by value, so a row can wrap a temporary and change just this flag.
    auto keyed = [](GateInputs in) {
        in.keyed = true;
        return in;
    };
    // Read times shift the limits: a release 0.25 s ahead blocks while no read has been timed, but
    // not with 10 ms reads. In a link, 50 ms reads pass while receiving; without a timed read a
    // gap must last longer than 500 ms, so 600 passes and 500 does not.
    std::vector<Case> cases{
        {"nothing set", {}, std::nullopt},
        {"200 ms after a PTT command", {.last_ptt_cmd = at(-200)}, next},
        {"300 ms after a PTT command", {.last_ptt_cmd = at(-300)}, std::nullopt},
        {"a PTT command ahead", {.last_ptt_cmd = at(10)}, next},
        {"key 2 s ahead", {.key_at = at(2000)}, std::nullopt},
        {"key 0.5 s ahead", {.key_at = at(500)}, next},
        {"key just under 0.5 s ahead", {.key_at = at(499)}, next},
        {"key 4.9 s ago", {.key_at = at(-4900)}, next},
        {"key 5 s ago", {.key_at = at(-5000)}, std::nullopt},
        {"keyed, release 1 s ahead, no read timed", keyed({.release_at = at(1000)}), std::nullopt},
        {"keyed, release 0.25 s ahead", keyed({.release_at = at(250)}), next},
        {"keyed, release 0.25 s ahead, 10 ms reads", keyed({.release_at = at(250), .slowest_read_ms = 10.0}),
         std::nullopt},
        {"keyed, release 4 s ago", keyed({.release_at = at(-4000)}), next},
        {"keyed, release 6 s ago", keyed({.release_at = at(-6000)}), std::nullopt},
        {"keyed, no release announced", keyed({}), std::nullopt},
        {"keyed in a link with slow reads", keyed({.link_tx = true}), link},
        {"in a link, receiving, fast reads", {.link_tx = true, .slowest_read_ms = 50.0}, std::nullopt},
        {"in a link, no gap", {.link_tx = true}, gap},
        {"in a link, a gap of 600 ms", {.gap_until = at(600), .link_tx = true}, std::nullopt},
        {"in a link, a gap of 500 ms", {.gap_until = at(500), .link_tx = true}, gap},
    };
    for (const auto& c : cases) EXPECT_EQ(cat_gate_at(c.in, now), c.reason) << c.what;
}

}  // namespace
}  // namespace corvane::audio
