// The demo engine the command line asks for: "--demo-fm=" with a valid
// bandwidth starts an FM demo, else "--demo" the HF demo, on 127.0.0.1 at a
// port the system chooses.
#pragma once

#include <optional>

#include "corvane/gui/app_state.hpp"
#include "corvane/gui/command_line.hpp"
#include "corvane/host/demo_state.hpp"

namespace corvane::gui {

std::optional<host::DemoMode> demo_mode_for(const CommandLine& cl);

// The running demo, or nothing: none asked for, or it did not start (which
// is not reported; the command line's address stays).
std::optional<RunningDemo> start_demo(const CommandLine& cl);

}  // namespace corvane::gui
