#include "corvane/thread.hpp"

#include <pthread.h>

#include <cstring>
#include <exception>
#include <mutex>
#include <utility>

#include "corvane/log/log.hpp"

namespace corvane {
namespace {

thread_local std::string t_name = "main";

std::mutex& hook_mu() {
    static std::mutex mu;
    return mu;
}
std::function<void(std::string_view)>& hook() {
    static std::function<void(std::string_view)> h;
    return h;
}

constexpr size_t kKernelNameMax = 15;

}  // namespace

std::string kernel_thread_name(std::string_view name) {
    if (name.size() <= kKernelNameMax) return std::string(name);
    size_t cut = kKernelNameMax;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xc0) == 0x80) --cut;
    return std::string(name.substr(0, cut));
}

const std::string& current_thread_name() { return t_name; }

void set_thread_failure_hook(std::function<void(std::string_view)> h) {
    std::lock_guard lock(hook_mu());
    hook() = std::move(h);
}

std::function<void(std::string_view)> exchange_thread_failure_hook(std::function<void(std::string_view)> h) {
    std::lock_guard lock(hook_mu());
    return std::exchange(hook(), std::move(h));
}

void run_thread_failure_hook(std::string_view what) {
    std::function<void(std::string_view)> h;
    {
        std::lock_guard lock(hook_mu());
        h = hook();
    }
    if (h) h(what);
}

Result<std::thread> spawn_thread(std::string name, std::function<void()> body,
                                 size_t stack_bytes) {
    auto run = [name, body = std::move(body)]() mutable {
        t_name = name;
        pthread_setname_np(pthread_self(), kernel_thread_name(name).c_str());
        try {
            body();
        } catch (const std::exception& e) {
            // The hook first: a keyed transmitter is released before anything
            // (even this log line) reports the failure.
            run_thread_failure_hook(e.what());
            CV_ERROR("corvane::thread", "thread {} failed: {}", name, e.what());
        } catch (...) {
            run_thread_failure_hook("unknown failure");
            CV_ERROR("corvane::thread", "thread {} failed", name);
        }
    };
    if (stack_bytes == 0) {
        try {
            return std::thread(std::move(run));
        } catch (const std::system_error& e) {
            return fail(fmt::format("starting thread {}: {}", name, e.what()));
        }
    }
    // std::thread cannot set a stack size: start through pthreads, then adopt
    // nothing: callers that need a sized stack get a detached-join wrapper.
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, stack_bytes);
    auto* heap = new std::function<void()>(std::move(run));
    pthread_t tid;
    int rc = pthread_create(
        &tid, &attr,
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
        return fail(fmt::format("starting thread {}: {} (os error {})", name, std::strerror(rc), rc));
    }
    // Wrap the pthread in a std::thread-shaped joiner.
    return std::thread([tid] { pthread_join(tid, nullptr); });
}

}  // namespace corvane
