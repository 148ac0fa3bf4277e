// The engine status link under load: a stand-in engine in a child process
// sends status messages at a fixed rate over /ws, each stamped with the
// monotonic clock at its send, and this process links to it with `Conn` and
// stamps every "status-msg" event as the shell receives it. Prints p50/p99 of
// send → event, the count lost, and this process's CPU per 1000 messages
// (the link's reader, its parsing and the event hand-over: the engine's own
// work is in the other process).
//
//   corvane-link-bench [--rate 2000] [--secs 20]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "corvane/gui/conn.hpp"
#include "corvane/mutex.hpp"
#include "corvane/socket.hpp"
#include "corvane/web/buf_reader.hpp"
#include "corvane/web/ws_frame.hpp"
#include "corvane/web/ws_handshake.hpp"

using namespace corvane;
using namespace std::chrono_literals;

namespace {

int64_t mono_ns() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

double cpu_seconds() {
    rusage ru{};
    ::getrusage(RUSAGE_SELF, &ru);
    return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// The stand-in engine: one client, a hello, then `rate` status messages per
// second for `secs` seconds, then {"type":"done","sent":n}.
int serve_engine(TcpListener listener, int rate, int secs) {
    auto accepted = listener.accept();
    if (!accepted.ok()) return 2;
    Socket out = std::move(accepted->first);
    (void)out.set_nodelay(true);  // without it the figures only come out a little lower
    web::BufReader in(std::make_unique<Socket>(std::move(out.try_clone()).value()));
    std::string head, line;
    while (in.read_until('\n', line, 8192).ok() && line != "\r\n" && !line.empty()) {
        head += line;
        line.clear();
    }
    auto at = head.find("Sec-WebSocket-Key: ");
    if (at == std::string::npos) return 3;
    std::string key = head.substr(at + 19, head.find("\r\n", at) - at - 19);
    if (!out.write_all("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                       "Sec-WebSocket-Accept: " +
                       web::ws_accept_key(key) + "\r\n\r\n")
             .ok())
        return 4;
    // A client gone before the hello shows in the sending loop below.
    (void)out.write_all(web::encode_ws_frame(web::ws_op::kText, R"({"type":"hello","version":"bench"})"));
    std::this_thread::sleep_for(200ms);  // the link reports itself up first

    const int64_t total = int64_t{rate} * secs;
    const int64_t step = 1000000000 / rate;
    const int64_t t0 = mono_ns();
    int64_t sent = 0;
    for (; sent < total; ++sent) {
        const int64_t due = t0 + sent * step;
        while (mono_ns() < due) {
            int64_t left = due - mono_ns();
            if (left > 200000) std::this_thread::sleep_for(std::chrono::nanoseconds(left - 100000));
        }
        std::string msg =
            fmt::format(R"({{"type":"status","seq":{},"sent_ns":{},"state":"idle","snr_db":7.5}})", sent, mono_ns());
        if (!out.write_all(web::encode_ws_frame(web::ws_op::kText, msg)).ok()) break;
    }
    // The figures are counted already; a client gone misses only the summary.
    (void)out.write_all(web::encode_ws_frame(web::ws_op::kText, fmt::format(R"({{"type":"done","sent":{}}})", sent)));
    std::this_thread::sleep_for(2s);
    return 0;
}

struct Recorded {
    int64_t at_ns;
    std::string payload;
};

// The shell's end: each event stamped and kept; looked at after the run.
class RecordingShell : public gui::AppHandle {
public:
    struct NoDialogs : gui::Dialogs {
        std::optional<gui::DialogChoice> open_file(const gui::DialogRequest&) override { return std::nullopt; }
        std::optional<gui::DialogChoice> save_file(const gui::DialogRequest&) override { return std::nullopt; }
    };

    explicit RecordingShell(size_t expect) { events.reserve(expect + 16); }
    void emit(std::string_view event, std::string payload) override {
        const int64_t now = mono_ns();
        if (event != "status-msg") return;
        MutexLock lock(mu);
        events.push_back({now, std::move(payload)});
        if (events.back().payload.find("\"done\"") != std::string::npos) done = true;
    }
    gui::Dialogs& dialogs() override { return dialogs_; }
    Result<std::shared_ptr<gui::BinaryChannel>> channel_from(const nlohmann::json&) override {
        return fail("no channels here");
    }
    void request_exit(int) override {}

    Mutex mu;
    std::vector<Recorded> events GUARDED_BY(mu);
    bool done GUARDED_BY(mu) = false;

private:
    NoDialogs dialogs_;
};

int run(int argc, char** argv) {
    int rate = 2000, secs = 20;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--rate")) rate = std::atoi(argv[i + 1]);
        if (!std::strcmp(argv[i], "--secs")) secs = std::atoi(argv[i + 1]);
    }
    if (rate <= 0 || secs <= 0) {
        std::fprintf(stderr, "usage: corvane-link-bench [--rate N] [--secs S]\n");
        return 1;
    }
    auto listener = TcpListener::bind(*SocketAddr::parse("127.0.0.1:0"));
    if (!listener.ok()) {
        std::fprintf(stderr, "bind: %s\n", listener.error().c_str());
        return 1;
    }
    const std::string addr = listener->local_addr()->to_string();
    // Forked before any thread exists, so the child is a plain copy.
    pid_t child = ::fork();
    if (child == 0) _exit(serve_engine(std::move(listener).value(), rate, secs));
    listener->socket().close();

    auto shell = std::make_shared<RecordingShell>(size_t(rate) * secs);
    auto conn = std::make_shared<gui::Conn>();
    const double cpu0 = cpu_seconds();
    const auto wall0 = std::chrono::steady_clock::now();
    conn->connect(shell, addr);
    const auto limit = wall0 + std::chrono::seconds(secs + 15);
    for (;;) {
        {
            MutexLock lock(shell->mu);
            if (shell->done) break;
        }
        if (std::chrono::steady_clock::now() > limit) {
            std::fprintf(stderr, "the stand-in engine did not finish in time\n");
            break;
        }
        std::this_thread::sleep_for(50ms);
    }
    const double cpu = cpu_seconds() - cpu0;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    conn->disconnect(*shell);
    int status = 0;
    ::waitpid(child, &status, 0);

    std::vector<int64_t> latency;
    std::vector<bool> got(size_t(rate) * secs, false);
    int64_t sent = -1;
    size_t status_msgs = 0;
    MutexLock lock(shell->mu);
    for (const auto& e : shell->events) {
        auto v = nlohmann::json::parse(e.payload, nullptr, false);
        if (!v.is_object()) continue;
        const std::string type = v.value("type", "");
        if (type == "done") sent = v.value("sent", int64_t{-1});
        if (type != "status") continue;
        ++status_msgs;
        auto seq = v.value("seq", int64_t{-1});
        if (seq >= 0 && size_t(seq) < got.size()) got[size_t(seq)] = true;
        latency.push_back(e.at_ns - v.value("sent_ns", int64_t{0}));
    }
    if (latency.empty() || sent < 0) {
        std::fprintf(stderr, "no status messages arrived\n");
        return 1;
    }
    std::sort(latency.begin(), latency.end());
    auto pct = [&](double p) { return latency[std::min(latency.size() - 1, size_t(p * latency.size()))] / 1e6; };
    const int64_t received = std::count(got.begin(), got.begin() + std::min<int64_t>(sent, got.size()), true);
    std::printf("status link: %d msg/s for %d s, %lld sent, %zu received\n", rate, secs, static_cast<long long>(sent),
                status_msgs);
    std::printf("latency send -> status-msg: p50 %.3f ms, p99 %.3f ms, max %.3f ms\n", pct(0.50), pct(0.99),
                latency.back() / 1e6);
    std::printf("lost: %lld\n", static_cast<long long>(sent - received));
    std::printf("link CPU: %.3f ms per 1000 messages (%.1f%% of one core over %.1f s)\n",
                cpu * 1000 / (double(status_msgs) / 1000), 100 * cpu / wall, wall);
    return 0;
}

}  // namespace

// A benchmark that fails says so and exits 1, whatever threw.
int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "corvane-link-bench: %s\n", e.what());
        return 1;
    }
}
