#include "corvane/gui/detached_thread.hpp"

#include "corvane/log/log.hpp"
#include "corvane/thread.hpp"

namespace corvane::gui {

void spawn_detached(std::string name, const char* log_target, std::function<void()> body) {
    auto t = spawn_thread(std::move(name), std::move(body));  // thread-name: its callers' names are checked
    if (t.ok()) t->detach();
    else CV_ERROR(log_target, "{}", t.error());
}

}  // namespace corvane::gui
