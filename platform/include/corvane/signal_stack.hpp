// A stack of its own for the crash handlers: a thread that overflows its stack
// gets SIGSEGV with no room left to run a handler on, so without one the
// process dies at once and a keyed transmitter stays keyed.
#pragma once

namespace corvane {

// Gives the calling thread an alternate signal stack unless it has one (a
// sanitizer's, or one set earlier); the stack is freed when the thread ends.
// Handlers run on it only when installed with SA_ONSTACK. Best effort: a
// thread that cannot get one keeps running without it.
void ensure_signal_stack();

}  // namespace corvane
