// The failure hook: whatever makes a thread fail, and every signal that would
// end the process, releases every registered push-to-talk first, then hands
// on to what was installed before, so that no ending the process can see
// leaves the transmitter keyed, and each still ends as it would have.
#include <signal.h>

#include <atomic>
#include <exception>
#include <mutex>
#include <string_view>

#include "corvane/audio/ptt/ptt.hpp"
#include "corvane/thread.hpp"

namespace corvane::audio {
namespace {

struct Caught {
    int sig;
    // Faults are always caught and handed on. The others only while nothing
    // else handles them: a program's own handler (the exit sequence's
    // SIGTERM, a profiler's SIGPROF) or an ignored signal does not end the
    // process, so it is left as it is.
    bool only_by_default;
};

constexpr Caught kCaught[] = {
    {SIGSEGV, false}, {SIGBUS, false},   {SIGFPE, false}, {SIGILL, false}, {SIGABRT, false},  {SIGQUIT, true},
    {SIGTRAP, true},  {SIGSYS, true},    {SIGXCPU, true}, {SIGXFSZ, true}, {SIGUSR1, true},   {SIGUSR2, true},
    {SIGALRM, true},  {SIGVTALRM, true}, {SIGPROF, true}, {SIGPWR, true},  {SIGSTKFLT, true}, {SIGIO, true},
    {SIGTERM, true},  {SIGINT, true},    {SIGHUP, true},  {SIGPIPE, true},
};
constexpr int kCaughtCount = sizeof kCaught / sizeof kCaught[0];

std::terminate_handler g_previous_terminate = nullptr;
struct sigaction g_previous_actions[kCaughtCount];
std::atomic<bool> g_in_crash{false};

void on_terminate() {
    end_ptt_keying();
    release_all_ptts();
    if (g_previous_terminate) g_previous_terminate();
    std::abort();
}

void on_signal(int sig) {
    end_ptt_keying();
    // Only the first signal releases: a second one (a fault inside a
    // release, or abort() after terminate) goes straight on.
    if (!g_in_crash.exchange(true)) release_all_ptts_in_signal();
    for (int i = 0; i < kCaughtCount; ++i) {
        if (kCaught[i].sig != sig) continue;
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
    for (int i = 0; i < kCaughtCount; ++i) {
        struct sigaction before {};
        sigaction(kCaught[i].sig, nullptr, &before);
        g_previous_actions[i] = before;
        bool by_default = !(before.sa_flags & SA_SIGINFO) && before.sa_handler == SIG_DFL;
        if (kCaught[i].only_by_default && !by_default) continue;
        struct sigaction sa {};
        sa.sa_handler = on_signal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_ONSTACK;
        sigaction(kCaught[i].sig, &sa, nullptr);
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
