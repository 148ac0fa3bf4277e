// A private PulseAudio server for tests, with one null sink ("radio_tx") and
// two ALSA PCMs routed to it: "corvane_tx" plays on the sink and
// "corvane_rx" records its monitor, so what a test plays it hears back.
//
// The server runs from its own temporary folder (its HOME, runtime folder,
// socket and log), and this process's HOME, XDG_RUNTIME_DIR and PULSE_SERVER
// point there, so neither the test nor the server ever touches a user's server
// or the machine's sound cards. It is stopped by the process id it was
// started with, never by name.
//
// ALSA reads its configuration once, at its first use in a process, and then
// only re-reads changed files; so `pulse()` is one server per test process,
// made before the first ALSA call, and a test that ends or pauses it starts or
// resumes it again before it returns.
//
//     auto& pa = corvane::audio::testing::pulse();
//     ASSERT_TRUE(pa.ready()) << pa.problem();
//     pa.pause(); ... pa.resume();   pa.stop(); pa.start();
//
// A test suite derives its fixture from `PulseSuite` (pulse_suite.hpp), and
// opens the loopback through the sound code with `open_pulse_loopback`
// (pulse_loopback.hpp).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "corvane/io_error.hpp"

extern char** environ;

namespace corvane::audio::testing {

class PulseServer {
public:
    explicit PulseServer(double start_secs = 10) : start_secs_(start_secs) {
        char tmpl[] = "/tmp/corvane-pulse-XXXXXX";
        if (!mkdtemp(tmpl)) {
            problem_ = "mkdtemp failed";
            return;
        }
        dir_ = tmpl;
        std::filesystem::create_directories(dir_ + "/home");
        std::filesystem::create_directories(dir_ + "/run");
        chmod((dir_ + "/run").c_str(), 0700);
        write_asoundrc(true);
        // Before the suite starts any thread of its own.
        // NOLINTBEGIN(concurrency-mt-unsafe)
        setenv("HOME", (dir_ + "/home").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (dir_ + "/run").c_str(), 1);
        setenv("PULSE_SERVER", ("unix:" + socket_path()).c_str(), 1);
        setenv("PULSE_RUNTIME_PATH", (dir_ + "/run/pulse").c_str(), 1);
        unsetenv("ALSA_CONFIG_PATH");
        // NOLINTEND(concurrency-mt-unsafe)
        start();
    }
    ~PulseServer() {
        stop();
        if (!dir_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(dir_, ec);
        }
    }
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    bool ready() const { return pid_ > 0 && problem_.empty(); }
    const std::string& problem() const { return problem_; }
    pid_t pid() const { return pid_; }
    std::string socket_path() const { return dir_ + "/run/pa.sock"; }
    std::string log_text() const {
        std::ifstream f(dir_ + "/pa.log");
        return std::string(std::istreambuf_iterator<char>(f), {});
    }

    // Starts the server (again) and waits until its socket answers.
    bool start() {
        if (pid_ > 0) return true;
        problem_.clear();
        std::string sink = "--load=module-null-sink sink_name=radio_tx rate=48000";
        // The sink loads before the socket, so an answering socket means the sink is there.
        std::string proto = "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket_path();
        std::string log = "--log-target=file:" + dir_ + "/pa.log";
        std::vector<std::string> args = {"pulseaudio",
                                         "--daemonize=no",
                                         "--system=false",
                                         "--exit-idle-time=-1",
                                         "-n",
                                         "--disallow-exit",
                                         "--use-pid-file=no",
                                         sink,
                                         proto,
                                         log};
        std::vector<char*> argv;
        argv.reserve(args.size() + 1);
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        int rc = posix_spawnp(&pid, "pulseaudio", &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        if (rc != 0) {
            problem_ = "pulseaudio: " + corvane::os_error_text(rc);
            return false;
        }
        pid_ = pid;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(start_secs_);
        while (!answers()) {
            int status;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = 0;
                problem_ = "pulseaudio ended at start: " + log_text();
                return false;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                problem_ = "pulseaudio did not answer within its start time: " + log_text();
                stop();
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    // Ends the server it started (SIGTERM, then SIGKILL after `secs`), by its pid.
    void stop(double secs = 5) {
        if (pid_ <= 0) return;
        kill(pid_, SIGCONT);
        kill(pid_, SIGTERM);
        if (!reap(secs)) {
            kill(pid_, SIGKILL);
            reap(secs);
        }
        pid_ = 0;
        unlink(socket_path().c_str());
    }
    // Kills it at once, as a crash would.
    void crash() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        reap(5);
        pid_ = 0;
        unlink(socket_path().c_str());
    }
    void pause() {
        if (pid_ > 0) kill(pid_, SIGSTOP);
    }
    void resume() {
        if (pid_ > 0) kill(pid_, SIGCONT);
    }

    // Rewrites the test's ALSA PCMs, with or without the receive one.
    void write_asoundrc(bool with_rx) {
        std::ofstream f(dir_ + "/home/.asoundrc", std::ios::trunc);
        f << "pcm.corvane_tx { type pulse device radio_tx hint { show on description \"Test radio transmit\" } }\n";
        if (with_rx)
            f << "pcm.corvane_rx { type pulse device radio_tx.monitor hint { show on description \"Test radio "
                 "receive\" } }\n";
    }

private:
    bool answers() const {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::string path = socket_path();
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        close(fd);
        return ok;
    }
    bool reap(double secs) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(secs);
        while (std::chrono::steady_clock::now() < deadline) {
            int status;
            pid_t r = waitpid(pid_, &status, WNOHANG);
            if (r == pid_ || (r < 0 && errno == ECHILD)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    double start_secs_;
    std::string dir_;
    pid_t pid_ = 0;
    std::string problem_;
};

// The process's one server (see above), made on first use.
inline PulseServer& pulse() {
    static PulseServer server;
    return server;
}

}  // namespace corvane::audio::testing
