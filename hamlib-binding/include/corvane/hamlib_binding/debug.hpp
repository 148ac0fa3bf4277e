// Hamlib's debug output, routed into the program's log under the target
// "hamlib".
#pragma once

#include <string_view>

namespace corvane::hamlib_binding {

// Logs one Hamlib debug line: errors and bugs at warn, warnings at info,
// verbose at debug, anything finer at trace; the poll-routine notice that
// every rig opened with "poll_interval" 0 causes goes to debug. A line of
// white space logs nothing.
void hamlib_log_sink(int hamlib_level, const char* text);

}  // namespace corvane::hamlib_binding
