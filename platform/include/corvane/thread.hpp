// Every named thread of the program starts here: the kernel name is cut to the
// 15 bytes Linux keeps, the full name stays available for logs, and whatever
// escapes the body is logged and handed to the failure hook.
//
// A program thread's name starts with "corvane-" and fits in those 15 bytes,
// unique among the program's threads ("corvane-rig", "corvane-eng-out"), so
// that top -H, gdb and a crash report tell them apart; the lint label's
// scripts/check-thread-names keeps it so.
#pragma once

#include <pthread.h>

#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "corvane/base/result.hpp"

namespace corvane {

// Starts `body` on a new thread named `name`.
Result<std::thread> spawn_thread(std::string name, std::function<void()> body);

// A thread started with a stack of a given size, which std::thread cannot set.
// Move-only; join() waits for it, and one still running when dropped is joined.
class StackThread {
public:
    StackThread() = default;
    StackThread(StackThread&& other) noexcept;
    StackThread& operator=(StackThread&& other) noexcept;
    StackThread(const StackThread&) = delete;
    StackThread& operator=(const StackThread&) = delete;
    ~StackThread();

    bool joinable() const { return joinable_; }
    void join();

private:
    friend Result<StackThread> spawn_thread_with_stack(std::string, size_t, std::function<void()>);
    pthread_t tid_{};
    bool joinable_ = false;
};

// As spawn_thread, on a stack of `stack_bytes`.
Result<StackThread> spawn_thread_with_stack(std::string name, size_t stack_bytes, std::function<void()> body);

// The name given to spawn_thread for the calling thread ("main" elsewhere).
const std::string& current_thread_name();

// The kernel form of a thread name: at most 15 bytes, cut on a character boundary.
std::string kernel_thread_name(std::string_view name);

// Called when a thread body throws, before the error is logged (the push-to-talk
// registry installs one that releases every keyed line).
void set_thread_failure_hook(std::function<void(std::string_view what)> hook);
void run_thread_failure_hook(std::string_view what);
// Installs a hook and gives back the one it replaces, so a hook can chain on.
std::function<void(std::string_view what)> exchange_thread_failure_hook(
    std::function<void(std::string_view what)> hook);

}  // namespace corvane
