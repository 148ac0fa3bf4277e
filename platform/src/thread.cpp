/*
 * Starts named threads and deals with what their bodies throw. Both ways of starting, std::thread
 * and a pthread with a chosen stack size, run the same wrapper: it sets the name, asks for a
 * signal stack and runs the body. An escaping exception goes to one process-wide hook and then to
 * the diagnostics, so it does not end the process by leaving the thread function.
 */
#include "corvane/thread.hpp"

#include <pthread.h>

#include <cstring>
#include <exception>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "corvane/base/diagnostic.hpp"
#include "corvane/io_error.hpp"
#include "corvane/mutex.hpp"
#include "corvane/signal_stack.hpp"

namespace corvane {
namespace {

// A thread that was not started through the wrapper also reads "main" here.
thread_local std::string t_name = "main";

// The failure hook, copied out before it runs: it is never called under the lock.
struct FailureHook {
    Mutex mu;
    std::function<void(std::string_view)> fn GUARDED_BY(mu);
};
FailureHook& failure_hook() {
    static FailureHook h;
    return h;
}

// Linux keeps 16 bytes with the final NUL, and pthread_setname_np refuses a longer name outright.
constexpr size_t kKernelNameMax = 15;

}  // namespace

std::string kernel_thread_name(std::string_view name) {
    if (name.size() <= kKernelNameMax) return std::string(name);
    // name[cut] is the first byte dropped. If a two-byte character fills bytes 14 and 15, cut goes
    // back to 14 and the character is left out whole.
    size_t cut = kKernelNameMax;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xc0) == 0x80) --cut;
    return std::string(name.substr(0, cut));
}

const std::string& current_thread_name() { return t_name; }

void set_thread_failure_hook(std::function<void(std::string_view)> h) {
    FailureHook& hook = failure_hook();
    MutexLock lock(hook.mu);
    hook.fn = std::move(h);
}

// Hands back the former hook, so a caller can put it back later.
std::function<void(std::string_view)> exchange_thread_failure_hook(std::function<void(std::string_view)> h) {
    FailureHook& hook = failure_hook();
    MutexLock lock(hook.mu);
    return std::exchange(hook.fn, std::move(h));
}

void run_thread_failure_hook(std::string_view what) {
    std::function<void(std::string_view)> h;
    {
        FailureHook& hook = failure_hook();
        MutexLock lock(hook.mu);
        h = hook.fn;
    }
    if (h) h(what);
}

namespace {

// The body as every named thread runs it: named, and with what escapes it
// handed to the failure hook and reported.
std::function<void()> named_body(std::string name, std::function<void()> body) {
    return [name = std::move(name), body = std::move(body)]() mutable {
        t_name = name;
        pthread_setname_np(pthread_self(), kernel_thread_name(name).c_str());
        ensure_signal_stack();
        try {
            body();
        } catch (const std::exception& e) {
            // The hook first: a keyed transmitter is released before anything
            // (even this report) tells of the failure.
            run_thread_failure_hook(e.what());
            report_diagnostic(DiagnosticLevel::Error, "corvane::thread",
                              fmt::format("thread {} failed: {}", name, e.what()));
        } catch (...) {
            run_thread_failure_hook("unknown failure");
            report_diagnostic(DiagnosticLevel::Error, "corvane::thread", fmt::format("thread {} failed", name));
        }
    };
}

}  // namespace

Result<std::thread> spawn_thread(std::string name, std::function<void()> body) {
    std::function<void()> run = named_body(name, std::move(body));
    try {
        return std::thread(std::move(run));
    } catch (const std::system_error& e) {
        return fail(fmt::format("starting thread {}: {}", name, e.what()));
    }
}

StackThread::StackThread(StackThread&& other) noexcept
    : tid_(other.tid_), joinable_(std::exchange(other.joinable_, false)) {}

StackThread& StackThread::operator=(StackThread&& other) noexcept {
    if (this != &other) {
        // Waits for the thread held so far, so an assignment can block until that one ends.
        join();
        tid_ = other.tid_;
        joinable_ = std::exchange(other.joinable_, false);
    }
    return *this;
}

StackThread::~StackThread() { join(); }

void StackThread::join() {
    if (!joinable_) return;
    pthread_join(tid_, nullptr);
    joinable_ = false;
}

Result<StackThread> spawn_thread_with_stack(std::string name, size_t stack_bytes, std::function<void()> body) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, stack_bytes);
    // On the heap because the new thread may use it after this function has returned. The thread
    // deletes it after the body; if no thread was started, it is deleted below.
    auto* heap = new std::function<void()>(named_body(name, std::move(body)));
    StackThread thread;
    int rc = pthread_create(
        &thread.tid_, &attr,
        [](void* p) -> void* {
            auto* f = static_cast<std::function<void()>*>(p);
            (*f)();
            delete f;
            return nullptr;
        },
        heap);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete heap;
        // pthread_create returns its error code and does not set errno, hence rc.
        return fail(fmt::format("starting thread {}: {}", name, os_error(rc).text));
    }
    // Set only after success: on the failure path the destructor must not join a tid_ that names
    // no thread.
    thread.joinable_ = true;
    return thread;
}

}  // namespace corvane
