// A process that fails while keyed releases its transmitter: a child keys a
// rigctld push-to-talk against a stand-in server in this process, then fails
// in one of the ways a program can; the stand-in must see "T 0" after "T 1",
// and the child must end as it would have without the hook. This binary
// holds nothing else: the children must be the first to install the hook.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "corvane/audio/ptt/ptt.hpp"
#include "corvane/audio/ptt/rigctld_ptt.hpp"
#include "corvane/socket.hpp"
#include "corvane/thread.hpp"

// Set by a case just before its signal: from then on any operator new ends
// the child with 95, as an allocation inside the handler would if the signal
// had stopped a thread inside the allocator.
std::atomic<bool> g_no_allocation{false};

void* operator new(std::size_t n) {
    if (g_no_allocation.load(std::memory_order_relaxed)) _exit(95);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// The library's operator delete frees with free(), which matches.

namespace corvane::audio {
namespace {

using namespace std::chrono_literals;
constexpr int kStandInLimitMs = 20000;  // generous: the child may start slowly on a loaded machine

// Serves one connection: answers every line "RPRT 0" and returns the lines
// until the peer is gone.
std::vector<std::string> serve_one(TcpListener& listener) {
    std::vector<std::string> lines;
    pollfd p{listener.socket().fd(), POLLIN, 0};
    if (poll(&p, 1, kStandInLimitMs) != 1) return lines;
    auto accepted = listener.accept();
    if (!accepted.ok()) return lines;
    Socket& s = accepted->first;
    std::string buf;
    for (;;) {
        pollfd q{s.fd(), POLLIN, 0};
        if (poll(&q, 1, kStandInLimitMs) != 1) break;
        char chunk[256];
        auto n = s.read(chunk, sizeof chunk);
        if (!n.ok() || *n == 0) break;
        buf.append(chunk, *n);
        for (auto nl = buf.find('\n'); nl != std::string::npos; nl = buf.find('\n')) {
            lines.push_back(buf.substr(0, nl));
            buf.erase(0, nl + 1);
            if (!s.write_all("RPRT 0\n").ok()) return lines;
        }
    }
    return lines;
}

struct Crash {
    const char* name;
    std::function<void()> before;  // installs what the program had before the hook
    std::function<void()> fail;
    std::function<bool(int status)> ended_as_expected;
};

void earlier_segv_handler(int) { _exit(42); }

// Recurses until the stack runs out; the frame's bytes and the use after the
// call keep the compiler from turning it into a loop.
unsigned long overflow_stack(unsigned long depth) {
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    if (depth == ~0UL) return frame[0];
    return overflow_stack(depth + 1) + frame[0];
}

[[noreturn]] void earlier_terminate() { _exit(43); }

// A child keys through the stand-in, then fails as the case says; the
// stand-in must have seen the release after the key.
void run_keyed_until(const Crash& c) {
    SCOPED_TRACE(c.name);
    auto listener = TcpListener::bind(*SocketAddr::parse("127.0.0.1:0"));
    ASSERT_TRUE(listener.ok());
    auto addr = listener->local_addr()->to_string();
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        rlimit no_core{0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        if (c.before) c.before();
        auto ptt = RigctldPtt::open(addr, 0, 0);
        if (!ptt.ok()) _exit(90);
        auto watched = register_ptt(std::move(ptt).value(), 0);
        if (!watched.ok()) _exit(91);
        if (!(*watched)->key(true).ok()) _exit(92);
        c.fail();
        _exit(93);
    }
    auto lines = serve_one(*listener);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_EQ(lines, (std::vector<std::string>{"T 1", "T 0"}));
    EXPECT_TRUE(c.ended_as_expected(status)) << "status " << status;
}

TEST(PttCrash, EveryKindOfFailureReleasesTheKeyedTransmitterThenEndsAsBefore) {
    const Crash crashes[] = {
        {"segmentation fault", nullptr,
         [] {
             volatile int* nowhere = nullptr;
             *nowhere = 1;
         },
         [](int st) { return WIFSIGNALED(st) && WTERMSIG(st) == SIGSEGV; }},
        {"segmentation fault with an earlier handler", [] { signal(SIGSEGV, earlier_segv_handler); },
         [] { raise(SIGSEGV); }, [](int st) { return WIFEXITED(st) && WEXITSTATUS(st) == 42; }},
        {"abort", nullptr, [] { std::abort(); }, [](int st) { return WIFSIGNALED(st) && WTERMSIG(st) == SIGABRT; }},
        {"uncaught exception on a plain thread", nullptr,
         [] {
             std::thread t([] { throw std::runtime_error("boom"); });
             t.join();
         },
         [](int st) { return WIFSIGNALED(st) && WTERMSIG(st) == SIGABRT; }},
        {"terminate with an earlier handler", [] { std::set_terminate(earlier_terminate); }, [] { std::terminate(); },
         [](int st) { return WIFEXITED(st) && WEXITSTATUS(st) == 43; }},
        {"stack overflow on the main thread", nullptr, [] { _exit(static_cast<int>(overflow_stack(1) & 0x3f)); },
         [](int st) { return WIFSIGNALED(st) && WTERMSIG(st) == SIGSEGV; }},
        {"stack overflow on a named thread", nullptr,
         [] {
             auto t = spawn_thread("crash-overflow", [] { _exit(static_cast<int>(overflow_stack(1) & 0x3f)); });
             if (t.ok()) t->join();
             _exit(8);
         },
         [](int st) { return WIFSIGNALED(st) && WTERMSIG(st) == SIGSEGV; }},
        {"segmentation fault met with nothing allocated", nullptr,
         [] {
             g_no_allocation = true;
             raise(SIGSEGV);
         },
         [](int st) { return WIFSIGNALED(st) && WTERMSIG(st) == SIGSEGV; }},
        {"exception escaping a named thread (the process lives on)", nullptr,
         [] {
             auto t = spawn_thread("crash-throw", [] { throw std::runtime_error("boom"); });
             if (t.ok()) t->join();
             _exit(7);
         },
         [](int st) { return WIFEXITED(st) && WEXITSTATUS(st) == 7; }},
    };
    for (const auto& c : crashes) run_keyed_until(c);
}

// The signals whose default action ends the process: each releases first
// and then still ends the process as that signal does (a core dump where
// it dumps one).
TEST(PttCrash, EverySignalThatWouldEndTheProcessReleasesFirstThenEndsItAsBefore) {
    const int signals[] = {SIGQUIT,   SIGTRAP, SIGSYS, SIGXCPU,   SIGXFSZ, SIGUSR1, SIGUSR2, SIGALRM,
                           SIGVTALRM, SIGPROF, SIGPWR, SIGSTKFLT, SIGIO,   SIGTERM, SIGINT,  SIGHUP};
    for (int sig : signals)
        run_keyed_until({sigdescr_np(sig), nullptr, [sig] { raise(sig); },
                         [sig](int st) { return WIFSIGNALED(st) && WTERMSIG(st) == sig; }});
}

}  // namespace
}  // namespace corvane::audio
