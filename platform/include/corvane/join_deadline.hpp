// A thread that can be joined with a deadline: the owner waits a bounded time
// for it to end and, past the deadline, leaves it running on its own (a
// driver or a radio that does not return must never hold the program).
//
//     auto h = TRY(spawn_joinable("corvane-snd-in", [=] { ... }));
//     if (!join_with_deadline(std::move(h), 5.0)) log("left to close on its own");
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "corvane/base/result.hpp"

namespace corvane {

struct JoinHandle {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> finished;  // set as the body returns (or throws)
    bool joinable() const { return thread.joinable(); }
};

// spawn_thread (thread.hpp) with the flag that join_with_deadline watches.
Result<JoinHandle> spawn_joinable(std::string name, std::function<void()> body);

// Checks every 10 ms until the thread has finished (joins it: true) or the
// duration has passed (the thread is let go, still running: false).
bool join_with_deadline(JoinHandle handle, double secs);

}  // namespace corvane
