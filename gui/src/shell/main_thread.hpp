// Handing work to the GTK main loop from any thread: every GTK and WebKit call
// of the program runs on the main thread.
#pragma once

#include <functional>

namespace corvane::gui {

// Queues `fn` to run on the main loop, after what is already queued.
void post_to_main(std::function<void()> fn);
// Queues `fn` to run on the main loop once `ms` milliseconds have passed.
void post_to_main_after(unsigned ms, std::function<void()> fn);

}  // namespace corvane::gui
