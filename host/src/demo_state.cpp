/*
 * Creates the demo's starting state and its clocks. Demo time is one wall clock reading plus
 * steady uptime, so a system clock change during a run does not shift it.
 */
#include "corvane/host/demo_state.hpp"

#include <chrono>

namespace corvane::host {

namespace {

double system_seconds() {
    auto d = std::chrono::system_clock::now().time_since_epoch();
    double s = std::chrono::duration<double>(d).count();
    return s > 0 ? s : 0;
}

}  // namespace

DemoState make_demo_state(DemoMode mode) {
    DemoState s;
    s.mode = mode;
    // The fixed seed gives each new state the same random sequence.
    s.rng = DemoRng(7);
    auto started = std::chrono::steady_clock::now();
    s.start_wall = system_seconds();
    s.spectrum_row.assign(demo_is_hf(mode) ? 170 : 256, -95.0);
    s.uptime = [started] {
        double u = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        return u > 0 ? u : 0;
    };
    s.wall_clock = system_seconds;
    return s;
}

double demo_uptime(const DemoState& s) {
    // With no clock set, uptime is 0.
    if (!s.uptime) return 0;
    double u = s.uptime();
    return u > 0 ? u : 0;
}

double demo_now(const DemoState& s) { return s.start_wall + demo_uptime(s); }

}  // namespace corvane::host
