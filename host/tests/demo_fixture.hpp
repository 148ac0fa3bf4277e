// A demo state on an injected clock, and a feed that runs it pass by pass at
// whatever pace the test likes, building the same messages in the same draw
// order as the real feed thread.
#pragma once

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "corvane/host/demo_feed.hpp"
#include "corvane/host/demo_state.hpp"

namespace corvane::host::testing {

inline constexpr double kStartWall = 1'800'000'000.0;

struct Clocked {
    std::shared_ptr<double> x = std::make_shared<double>(0.0);
    DemoState state;

    explicit Clocked(DemoMode mode) : state(make_demo_state(mode)) {
        state.start_wall = kStartWall;
        auto clock = x;
        state.uptime = [clock] { return *clock; };
        state.wall_clock = [clock] { return kStartWall + *clock; };
    }
};

struct Seen {
    double x;
    nlohmann::json msg;
};

// Runs the start tick, then one feed pass every 50 ms of simulated time up to
// `until`, and returns every message with the time it was made at.
inline std::vector<Seen> run_feed(Clocked& c, double until) {
    std::vector<Seen> seen;
    DemoOut out;
    *c.x = 0;
    demo_tick(c.state, 0, out);
    for (auto& m : out) seen.push_back({0, nlohmann::json::parse(m)});
    uint64_t pass = 0;
    const int64_t passes = std::llround(until / 0.05);
    for (int64_t k = 1; k <= passes; ++k) {
        double x = static_cast<double>(k) * 0.05;
        *c.x = x;
        out.clear();
        demo_feed_pass(c.state, x, ++pass, out);
        for (auto& m : out) seen.push_back({x, nlohmann::json::parse(m)});
    }
    return seen;
}

inline std::vector<nlohmann::json> of_type(const std::vector<Seen>& seen, const std::string& type) {
    std::vector<nlohmann::json> r;
    for (const auto& s : seen)
        if (s.msg.value("type", "") == type) r.push_back(s.msg);
    return r;
}

}  // namespace corvane::host::testing
