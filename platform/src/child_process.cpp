#include "corvane/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <deque>
#include <thread>

#include <fmt/format.h>

#include "corvane/base/diagnostic.hpp"
#include "corvane/thread.hpp"

extern char** environ;

namespace corvane {
namespace {

constexpr const char* kTarget = "corvane::process";

int code_of_status(int status, bool forced) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return forced && WTERMSIG(status) == SIGKILL ? kForcedEndCode : -WTERMSIG(status);
    return -1;
}

struct Pipe {
    UniqueFd read, write;
};

IoResult<Pipe> make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return last_os_error();
    return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// A child dropped before it was reaped (its forced end did not finish within
// the bound, or its owner gave up on it) is handed here, so that it never
// stays a zombie: one thread looks at every such pid now and then, without
// ever waiting on any other pid.
class LateReaper {
public:
    static LateReaper& get() {
        static auto* r = new LateReaper;  // never destroyed: threads may use it at exit
        return *r;
    }
    void adopt(pid_t pid) {
        MutexLock lock(mu_);
        pids_.push_back(pid);
        if (!running_) {
            auto t = spawn_thread("corvane-reaper", [this] { loop(); });
            if (t.ok()) {
                running_ = true;
                t->detach();
            }
        }
    }

private:
    void loop() {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            MutexLock lock(mu_);
            std::deque<pid_t> left;
            for (pid_t pid : pids_) {
                int st = 0;
                pid_t r = ::waitpid(pid, &st, WNOHANG);
                if (r == 0 || (r < 0 && errno == EINTR)) left.push_back(pid);
            }
            pids_.swap(left);
        }
    }
    Mutex mu_;
    std::deque<pid_t> pids_ GUARDED_BY(mu_);
    bool running_ GUARDED_BY(mu_) = false;
};

}  // namespace

void UniqueFd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

void ignore_sigpipe() {
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

IoResult<SpawnedChild> ChildProcess::spawn(const std::string& path, const std::vector<std::string>& args) {
    ignore_sigpipe();
    auto in = TRY(make_pipe());
    auto out = TRY(make_pipe());
    auto err = TRY(make_pipe());

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // dup2 clears close-on-exec on the copy only; every other descriptor the
    // program holds (sound cards, serial ports, listening sockets a library
    // opened without O_CLOEXEC) is closed in the child.
    posix_spawn_file_actions_adddup2(&fa, in.read.get(), 0);
    posix_spawn_file_actions_adddup2(&fa, out.write.get(), 1);
    posix_spawn_file_actions_adddup2(&fa, err.write.get(), 2);
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    // Its own group: a Ctrl-C in the terminal that started this program does
    // not reach it, and a forced end reaches everything it started. Our
    // ignored SIGPIPE would survive exec, so every disposition goes back to
    // its default.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<std::string> argv_s;
    argv_s.reserve(args.size() + 1);
    argv_s.push_back(path);
    for (const auto& a : args) argv_s.push_back(a);
    std::vector<char*> argv;
    argv.reserve(argv_s.size() + 1);
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, path.c_str(), &fa, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        IoError e = os_error(rc);
        e.text = fmt::format("{}: {}", path, e.text);
        return e;
    }
    // The child's ends are closed here at once, or the readers would never
    // see the end of the stream.
    in.read.reset();
    out.write.reset();
    err.write.reset();
    SpawnedChild s;
    s.child = std::shared_ptr<ChildProcess>(new ChildProcess(pid));
    s.stdin_pipe = std::move(in.write);
    s.stdout_pipe = std::move(out.read);
    s.stderr_pipe = std::move(err.read);
    return s;
}

ChildProcess::~ChildProcess() {
    MutexLock lock(mu_);
    if (!code_ && !lost_) LateReaper::get().adopt(pid_);
}

IoResult<std::optional<int>> ChildProcess::try_wait() {
    MutexLock lock(mu_);
    if (code_) return code_;
    // Ended but not yet reaped, the child's pid (and so its group number) is
    // still ours: what it left running in its group, helpers holding our
    // pipes among them, is ended now, while the number cannot name anyone
    // else's group.
    siginfo_t info{};
    for (;;) {
        if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0) break;
        if (errno == EINTR) continue;
        if (errno == ECHILD) lost_ = true;
        return last_os_error();
    }
    if (info.si_pid == 0) return std::optional<int>();
    (void)::kill(-pid_, SIGKILL);  // ESRCH: nothing was left in the group
    int st = 0;
    for (;;) {
        pid_t r = ::waitpid(pid_, &st, WNOHANG);
        if (r == 0) return std::optional<int>();
        if (r == pid_) break;
        if (errno == EINTR) continue;
        // Reaped elsewhere (a fault): the pid may already be someone else's.
        if (errno == ECHILD) lost_ = true;
        return last_os_error();
    }
    code_ = code_of_status(st, forced_);
    return code_;
}

std::optional<int> ChildProcess::wait_for(std::chrono::milliseconds limit, std::chrono::milliseconds poll) {
    auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        auto r = try_wait();
        if (!r.ok()) return std::nullopt;
        if (*r) return *r;
        if (std::chrono::steady_clock::now() >= until) return std::nullopt;
        std::this_thread::sleep_for(poll);
    }
}

IoStatus ChildProcess::kill_group() {
    MutexLock lock(mu_);
    // Once reaped the pid (and so the group number) may belong to someone else.
    if (code_ || lost_) return {};
    forced_ = true;
    if (::kill(-pid_, SIGKILL) == 0) return {};
    // The group is gone but the leader not yet reaped (it is a zombie): the
    // pid is still ours, as nothing else reaps it.
    if (::kill(pid_, SIGKILL) == 0 || errno == ESRCH) return {};
    int e = errno;
    report_diagnostic(DiagnosticLevel::Warn, kTarget,
                      fmt::format("forced end of {} failed: {}", pid_, os_error_text(e)));
    return os_error(e);
}

void write_quit_line(UniqueFd& pipe, std::string_view line) {
    if (!pipe.valid()) return;
    ignore_sigpipe();
    size_t done = 0;
    while (done < line.size()) {
        ssize_t n = ::write(pipe.get(), line.data() + done, line.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    pipe.reset();
}

}  // namespace corvane
