/*
 * Moves a callable to the heap and gives it to a one-shot GLib source, which runs it and then
 * deletes it through its destroy notify.
 */
#include "main_thread.hpp"

#include <glib.h>

namespace corvane::gui {

void post_to_main(std::function<void()> fn) {
    auto* heap = new std::function<void()>(std::move(fn));
    // Default priority replaces the lower idle one, so pending redraws don't hold the work back.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer p) -> gboolean {
            (*static_cast<std::function<void()>*>(p))();
            return G_SOURCE_REMOVE;
        },
        heap, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

void post_to_main_after(unsigned ms, std::function<void()> fn) {
    auto* heap = new std::function<void()>(std::move(fn));
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, ms,
        [](gpointer p) -> gboolean {
            (*static_cast<std::function<void()>*>(p))();
            // Returning this keeps the timeout from repeating.
            return G_SOURCE_REMOVE;
        },
        heap, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

}  // namespace corvane::gui
