// The failure hook: whatever makes a thread fail releases every registered
// push-to-talk first, then hands on to what was installed before, so a crash
// never leaves the transmitter keyed and still ends as it would have.
#include <signal.h>

#include <atomic>
#include <exception>
#include <mutex>
#include <string_view>

#include "corvane/audio/ptt/ptt.hpp"
#include "corvane/thread.hpp"

namespace corvane::audio {
namespace {

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kSignalCount = sizeof kCrashSignals / sizeof kCrashSignals[0];

std::terminate_handler g_previous_terminate = nullptr;
struct sigaction g_previous_actions[kSignalCount];
std::atomic<bool> g_in_crash{false};

void on_terminate() {
    release_all_ptts();
    if (g_previous_terminate) g_previous_terminate();
    std::abort();
}

void on_crash_signal(int sig) {
    // Only the first crash releases: a second signal (a fault inside a
    // release, or abort() after terminate) goes straight on.
    if (!g_in_crash.exchange(true)) release_all_ptts();
    for (int i = 0; i < kSignalCount; ++i) {
        if (kCrashSignals[i] != sig) continue;
        sigaction(sig, &g_previous_actions[i], nullptr);
        break;
    }
    // The signal is blocked while this runs: raised now, it is delivered to
    // the handler restored above as soon as this one returns. A real fault
    // also recurs when its instruction runs again.
    raise(sig);
}

void install_once() {
    g_previous_terminate = std::set_terminate(on_terminate);
    for (int i = 0; i < kSignalCount; ++i) {
        struct sigaction sa {};
        sa.sa_handler = on_crash_signal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_ONSTACK;
        sigaction(kCrashSignals[i], &sa, &g_previous_actions[i]);
    }
    auto previous = std::make_shared<std::function<void(std::string_view)>>();
    *previous = exchange_thread_failure_hook([previous](std::string_view what) {
        release_all_ptts();
        if (*previous) (*previous)(what);
    });
}

}  // namespace

void install_ptt_panic_hook() {
    static std::once_flag once;
    std::call_once(once, install_once);
}

}  // namespace corvane::audio
