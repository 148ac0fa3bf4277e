// A thread nobody joins: the engine's and the observer's output readers and
// watchers, the observer feed. Each ends on its own once its pipe, socket or
// child is gone, and a thread that cannot start is logged, not returned: the
// caller has no better answer than going on without it.
#pragma once

#include <functional>
#include <string>

namespace corvane::gui {

// Starts `body` on a detached thread `name` (through spawn_thread); a thread
// that cannot start is logged under `log_target`.
void spawn_detached(std::string name, const char* log_target, std::function<void()> body);

}  // namespace corvane::gui
