// Peers for the rigctld client: Hamlib's own rigctld serving the dummy rig
// (the binding tests' peer, keyed by CAT here), and a small scripted line server for what
// a real rigctld does not do (closes, silences, odd answers).
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "corvane/mutex.hpp"
#include "corvane/socket.hpp"
#include "rigctld_peer.hpp"

namespace corvane::audio::testing {

// rigctld -m 1 -P RIG (the dummy rig, keyed by CAT) on 127.0.0.1 at a free
// port, ready once it has answered a first "f".
class RigctldPeer {
public:
    // With a log path, rigctld runs -vvvvv into it: every PTT it sets shows
    // there as "rigctl_set_ptt: ptt=N", in the order it served them.
    explicit RigctldPeer(const std::string& log_path = "") : log_path_(log_path) {
        std::vector<std::string> args{"-P", "RIG"};
        if (!log_path.empty()) args.push_back("-vvvvv");
        ready_ = peer_.start(args, log_path).empty() &&
                 warm_up(std::chrono::steady_clock::now() + hamlib_binding::testing::RigctldPeer::kStartLimit);
    }

    bool ready() const { return ready_; }
    std::string addr() const { return peer_.address(); }
    int port() const { return peer_.port(); }
    void stop() { peer_.stop(); }
    // A server that no longer answers, and back (every thread of it).
    void pause() { peer_.signal(SIGSTOP); }
    void resume() { peer_.signal(SIGCONT); }

    // The PTT values rigctld has set so far, in order (with a log path).
    std::vector<int> ptt_sets() const {
        std::ifstream in(log_path_, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        static const std::string mark = "rigctl_set_ptt: ptt=";
        std::vector<int> sets;
        for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1))
            sets.push_back(std::atoi(text.c_str() + at + mark.size()));
        return sets;
    }

    // rigctld 4.5.4 sometimes resets (or ends at once) a connection made just
    // after another one closed, about one in thirty when they follow each
    // other at once, none at 50 ms apart: a test that connects again after a
    // connection of its own closed waits this long first.
    static void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(100)); }

private:
    // One "f" goes through before any test connects (tried again, a moment
    // apart, while rigctld drops the first connections).
    bool warm_up(std::chrono::steady_clock::time_point deadline) {
        while (std::chrono::steady_clock::now() < deadline) {
            settle();
            if (answers_f(deadline)) {
                settle();
                return true;
            }
        }
        return false;
    }
    bool answers_f(std::chrono::steady_clock::time_point deadline) const {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(peer_.port()));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        std::string got;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::send(fd, "f\n", 2, MSG_NOSIGNAL) == 2) {
            while (got.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
                pollfd p{fd, POLLIN, 0};
                if (poll(&p, 1, 100) != 1) continue;
                char buf[64];
                ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                if (n <= 0) break;
                got.append(buf, static_cast<size_t>(n));
            }
        }
        close(fd);
        return got.find('\n') != std::string::npos;
    }

    std::string log_path_;
    hamlib_binding::testing::RigctldPeer peer_;
    bool ready_ = false;
};

// Connections the kernel has set up to a local port (taken by the listener or
// not yet): a stopped server still gets them, so this tells that a client has
// connected when the server cannot.
inline int established_to(int port) {
    std::ifstream tcp("/proc/net/tcp");
    std::string line;
    std::getline(tcp, line);  // the heading
    int n = 0;
    char want[8];
    std::snprintf(want, sizeof want, ":%04X", port);
    while (std::getline(tcp, line)) {
        // "  sl  local_address rem_address   st ...": 01 is ESTABLISHED.
        std::istringstream fields(line);
        std::string sl, local, remote, st;
        fields >> sl >> local >> remote >> st;
        if (local.size() > 5 && local.compare(local.size() - 5, 5, want) == 0 && st == "01") ++n;
    }
    return n;
}

// What the scripted server does with one received line.
struct Reply {
    enum Kind { Answer, Silence, Close } kind = Answer;
    std::string bytes;  // sent as they are (the line end included when wanted)
};

// Accepts connections one after another on 127.0.0.1; every line received is
// recorded and answered by the script. Stops when dropped.
class LineServer {
public:
    using Script = std::function<Reply(const std::string& line, int connection)>;

    explicit LineServer(Script script) : script_(std::move(script)) {
        listener_ = std::move(TcpListener::bind(*SocketAddr::parse("127.0.0.1:0"))).value();
        addr_ = listener_.local_addr()->to_string();
        thread_ = std::thread([this] { run(); });
    }
    ~LineServer() {
        stop_ = true;
        thread_.join();
    }
    const std::string& addr() const { return addr_; }
    std::vector<std::string> lines() {
        MutexLock lock(mu_);
        return lines_;
    }
    int connections() const { return connections_.load(); }
    // Waits until the lines seen satisfy `pred`, at most `limit`.
    bool wait_lines(const std::function<bool(const std::vector<std::string>&)>& pred,
                    std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (pred(lines())) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return pred(lines());
    }

private:
    void run() {
        while (!stop_) {
            pollfd p{listener_.socket().fd(), POLLIN, 0};
            if (poll(&p, 1, 20) != 1) continue;
            auto accepted = listener_.accept();
            if (!accepted.ok()) continue;
            serve(accepted->first, ++connections_);
        }
    }
    void serve(Socket& s, int connection) {
        std::string buf;
        while (!stop_) {
            pollfd q{s.fd(), POLLIN, 0};
            int r = poll(&q, 1, 20);
            if (r == 0) continue;
            char chunk[512];
            auto n = s.read(chunk, sizeof chunk);
            if (!n.ok() || *n == 0) return;
            buf.append(chunk, *n);
            for (auto nl = buf.find('\n'); nl != std::string::npos; nl = buf.find('\n')) {
                std::string line = buf.substr(0, nl);
                buf.erase(0, nl + 1);
                {
                    MutexLock lock(mu_);
                    lines_.push_back(line);
                }
                auto reply = script_(line, connection);
                if (reply.kind == Reply::Close) return;
                if (reply.kind == Reply::Answer && !s.write_all(reply.bytes).ok()) return;
            }
        }
    }

    Script script_;
    TcpListener listener_;
    std::string addr_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    Mutex mu_;
    std::vector<std::string> lines_ GUARDED_BY(mu_);
};

inline Reply answer(std::string line) { return {Reply::Answer, std::move(line)}; }
inline Reply silence() { return {Reply::Silence, {}}; }
inline Reply hang_up() { return {Reply::Close, {}}; }

}  // namespace corvane::audio::testing
