// The wall clock: seconds since 1970 as a double (0 before it), for the times
// the program shows, logs, and stamps samples and rig reads with. Every such
// read goes through here, so that a test clock has one place to go. Waits and
// deadlines use the monotonic clock instead.
#pragma once

namespace corvane {

double wall_seconds();

}  // namespace corvane
