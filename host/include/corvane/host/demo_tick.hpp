// The scheduler: time is cut into 150 s cycles; entering a cycle schedules the
// mode's script once, and each tick runs, in list order, every step whose time
// has come.
#pragma once

#include <vector>

#include "corvane/host/demo_messages.hpp"
#include "corvane/host/demo_state.hpp"

namespace corvane::host {

// Advances the simulation to x (seconds since the start) and appends the
// messages its steps produce, in the order produced.
void demo_tick(DemoState& s, double x, DemoOut& out);

// Runs one scheduled step; c0 is the start of the current tick's cycle.
void demo_run_step(DemoState& s, const ScriptStep& st, double c0, DemoOut& out);

// Keeps, in order, the frames whose end is later than x - 1 s.
void demo_frames_retain(std::vector<DemoFrame>& frames, double x);

}  // namespace corvane::host
