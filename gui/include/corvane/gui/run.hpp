// The desktop program's spine: command line, shared states, context, window,
// tray and event loop, then the exit sequence. Never returns: the process
// leaves with `_exit` once the logs are flushed (worker threads are never
// joined).
#pragma once

#include <string>
#include <vector>

namespace corvane::gui {

// `args`: the arguments after the program name.
[[noreturn]] void run(const std::vector<std::string>& args);

}  // namespace corvane::gui
