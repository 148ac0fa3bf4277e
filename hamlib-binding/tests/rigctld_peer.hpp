// rigctld serving Hamlib's dummy rig on 127.0.0.1 at a free port, for tests
// that need Hamlib's network client against a real peer.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace corvane::hamlib_binding::testing {

// A loopback port that no other process is handed while rigctld starts: the
// socket is bound with SO_REUSEADDR and never listens, so rigctld (which sets
// SO_REUSEADDR too) can still bind and listen on the port. A socket that
// cannot be had or bound leaves port 0.
struct PortHold {
    PortHold() {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return;
        port = ntohs(addr.sin_port);
    }
    ~PortHold() { close(fd); }
    PortHold(const PortHold&) = delete;
    PortHold& operator=(const PortHold&) = delete;
    int fd = -1;
    int port = 0;
};

inline bool accepts(int port) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(s);
    return ok;
}

class RigctldPeer {
public:
    // Generous for a loaded machine; a peer that ends early is found at once.
    static constexpr std::chrono::seconds kStartLimit{20};

    RigctldPeer() = default;
    RigctldPeer(const RigctldPeer&) = delete;
    RigctldPeer& operator=(const RigctldPeer&) = delete;
    ~RigctldPeer() { stop(); }

    // rigctld -m 1 with the extra arguments; empty on success, else why not.
    // Its output goes to `log_path` when given (for its -v lines), else nowhere.
    std::string start(const std::vector<std::string>& extra = {}, const std::string& log_path = "") {
        PortHold hold;
        port_ = hold.port;
        if (port_ == 0) return "no loopback port could be bound for rigctld";
        std::vector<std::string> args{"rigctld", "-m", "1", "-T", "127.0.0.1", "-t", std::to_string(port_)};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        argv.reserve(args.size() + 1);
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t quiet;  // rigctld's own chatter stays out of the test log
        posix_spawn_file_actions_init(&quiet);
        const char* out = log_path.empty() ? "/dev/null" : log_path.c_str();
        posix_spawn_file_actions_addopen(&quiet, 1, out, O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&quiet, 1, 2);
        int rc = posix_spawnp(&pid_, "rigctld", &quiet, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&quiet);
        if (rc != 0) return "rigctld did not start";
        auto deadline = std::chrono::steady_clock::now() + kStartLimit;
        while (!accepts(port_)) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return "rigctld ended before it listened";
            }
            if (std::chrono::steady_clock::now() > deadline) return "rigctld did not listen";
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // rigctld 4.5.4 drops some connections made right after another one
        // closed, here the probe's: the first client waits a moment.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return "";
    }

    // SIGSTOP makes a radio that no longer answers; SIGCONT brings it back.
    // kill() only queues the signal: a thread of rigctld busy on another core
    // could still answer a request sent right after. The stop (or the
    // continue) is waited for as its parent sees it, every thread taken.
    void signal(int sig) {
        if (pid_ <= 0) return;
        kill(pid_, sig);
        if (sig != SIGSTOP && sig != SIGCONT) return;
        const int flag = sig == SIGSTOP ? WUNTRACED : WCONTINUED;
        auto deadline = std::chrono::steady_clock::now() + kStartLimit;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            pid_t got = waitpid(pid_, &status, flag | WNOHANG);
            if (got == pid_ && (sig == SIGSTOP ? WIFSTOPPED(status) : WIFCONTINUED(status))) return;
            if (got == pid_ && (WIFEXITED(status) || WIFSIGNALED(status))) {
                pid_ = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    int port() const { return port_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

private:
    int port_ = 0;
    pid_t pid_ = -1;
};

}  // namespace corvane::hamlib_binding::testing
