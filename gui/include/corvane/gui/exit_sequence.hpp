// What runs once when the program ends (window closed, tray Quit, SIGINT,
// SIGTERM, SIGHUP): first keying is closed for good and every registered
// push-to-talk is released, so that a running tone or push-to-talk test never
// leaves the transmitter keyed; then the test tone, the input preview, the
// engine (quit line, 3 s) and the observer (2 s) are stopped, and every
// push-to-talk is released once more. Each step's failure is logged and the
// next step still runs.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "corvane/gui/shared_states.hpp"

namespace corvane::gui {

struct ExitStep {
    std::string name;
    std::function<void()> run;
};

// Replaces the first step's release of every registered push-to-talk (for
// tests); empty, the step releases through the push-to-talk registry.
void set_release_all_ptt(std::function<void()> release);

std::vector<ExitStep> exit_steps(const SharedStates& states);
void run_exit_sequence(const std::vector<ExitStep>& steps);

}  // namespace corvane::gui
