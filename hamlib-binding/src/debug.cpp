#include "corvane/hamlib_binding/debug.hpp"

#include <cstdio>
#include <string>

#include <hamlib/rig.h>

#include "corvane/hamlib_binding/cstr.hpp"
#include "corvane/log/log.hpp"

namespace corvane::hamlib_binding {
namespace {

log::Level level_for(int hamlib_level, std::string_view text) {
    // Every rig is opened with "poll_interval" 0, and Hamlib reports that at
    // its error level each time: it is no fault of the radio.
    if (text.find("rig poll routine disabled") != std::string_view::npos) return log::Level::Debug;
    switch (hamlib_level) {
        case RIG_DEBUG_BUG:
        case RIG_DEBUG_ERR: return log::Level::Warn;
        case RIG_DEBUG_WARN: return log::Level::Info;
        case RIG_DEBUG_VERBOSE: return log::Level::Debug;
        default: return log::Level::Trace;
    }
}

}  // namespace

void hamlib_log_sink(int hamlib_level, const char* raw) {
    std::string text = cstr_to_string(raw);
    if (text.empty()) return;
    CV_LOG(level_for(hamlib_level, text), "hamlib", "{}", text);
}

}  // namespace corvane::hamlib_binding

// Runs on whatever thread is inside Hamlib at the time, possibly with the
// Hamlib lock held: it formats and logs, and never calls back into Hamlib.
extern "C" int corvane_hamlib_debug_trampoline(enum rig_debug_level_e level, rig_ptr_t, const char* format,
                                               va_list args) {
    char line[1024];
    int n = std::vsnprintf(line, sizeof line, format, args);
    if (n < 0) return 0;
    corvane::hamlib_binding::hamlib_log_sink(static_cast<int>(level), line);
    return 0;
}
