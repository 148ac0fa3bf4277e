// corvane-demo-serve [--fm=narrow|wide] [--port=N] [--pace=N]: the demo engine
// alone on 127.0.0.1, for browser and black-box tests. Prints its base address
// as the first line on standard output and runs until standard input closes or
// a SIGTERM (or SIGINT) arrives. --pace=N plays the script N times as fast
// (1 to 20), so a test can follow a whole 150 s cycle in a fraction of that.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

#include "corvane/host/demo_server.hpp"
#include "corvane/malloc_arenas.hpp"
#include "corvane/thread.hpp"
#include "corvane/web/ui_assets.hpp"

using namespace corvane;

namespace {

int usage(const std::string& why) {
    std::fprintf(stderr, "corvane-demo-serve: %s\nusage: corvane-demo-serve [--fm=narrow|wide] [--port=N] [--pace=N]\n",
                 why.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    limit_malloc_arenas();  // before any thread starts
    host::DemoMode mode = host::DemoMode::Hf;
    uint16_t port = 0;
    unsigned pace = 1;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        if (a.starts_with("--fm=")) {
            auto m = host::demo_fm_mode(a.substr(5));
            if (!m) return usage("unknown FM bandwidth " + std::string(a.substr(5)));
            mode = *m;
        } else if (a.starts_with("--port=")) {
            std::string_view v = a.substr(7);
            unsigned p = 0;
            auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), p);
            if (v.empty() || ec != std::errc() || end != v.data() + v.size() || p > 65535)
                return usage("the port is a number from 0 to 65535");
            port = static_cast<uint16_t>(p);
        } else if (a.starts_with("--pace=")) {
            std::string_view v = a.substr(7);
            auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), pace);
            if (v.empty() || ec != std::errc() || end != v.data() + v.size() || pace < 1 || pace > 20)
                return usage("the pace is a number from 1 to 20");
        } else {
            return usage("unknown argument " + std::string(a));
        }
    }

    // Every thread inherits this mask, so the signals wait for sigwait below.
    sigset_t quit;
    sigemptyset(&quit);
    sigaddset(&quit, SIGTERM);
    sigaddset(&quit, SIGINT);
    pthread_sigmask(SIG_BLOCK, &quit, nullptr);
    signal(SIGPIPE, SIG_IGN);

    web::install_static_ui_provider();
    host::DemoStartOptions options;
    options.ui_build = std::string(web::ui_build());
    auto demo = host::demo_server_start("127.0.0.1", port, std::nullopt, mode, options);
    if (!demo.ok()) {
        std::fprintf(stderr, "corvane-demo-serve: %s\n", demo.error().c_str());
        return 1;
    }
    if (pace > 1) {
        // Both clocks run at the pace, so message times and the history's "t"
        // stay on one scale.
        auto& shared = *(*demo)->state();
        MutexLock lock(shared.mu);
        auto started = std::chrono::steady_clock::now();
        double base = demo_uptime(shared.state);
        shared.state.uptime = [started, base, pace] {
            return base + pace * std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        };
        // The clock is read under the state lock, by the feed and the clients.
        shared.state.wall_clock = [state = &shared.state] { return demo_now(*state); };
    }
    std::printf("http://%s/\n", (*demo)->address().c_str());
    std::fflush(stdout);

    auto reader = spawn_thread("corvane-stdin", [] {
        char buf[512];
        for (;;) {
            ssize_t n = read(0, buf, sizeof buf);
            if (n == 0 || (n < 0 && errno != EINTR)) break;
        }
        kill(getpid(), SIGTERM);  // stays pending until main's sigwait takes it
    });
    if (reader.ok()) reader->detach();

    int sig = 0;
    sigwait(&quit, &sig);
    (*demo)->stop();
    // The feed ends within one pass; let it finish before the process tears down.
    for (int i = 0; i < 100 && !(*demo)->feed_ended(); ++i) usleep(10'000);
    return 0;
}
