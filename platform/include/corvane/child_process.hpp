// Child processes: started with posix_spawn, each in its own process group,
// with its three standard streams on pipes. One `ChildProcess` object is the
// only reaper of its child (nothing here calls waitpid(-1)), and it keeps the
// exit status once it has it, so asking twice never loses the code.
//
//   auto spawned = TRY(ChildProcess::spawn("/usr/bin/corvane", {"--stdin-quit"}));
//   write_quit_line(spawned.stdin_pipe);              // ask it to end
//   auto code = spawned.child->wait_for(std::chrono::seconds(3));
//   if (!code) spawned.child->kill_group();          // then force it
//
// Exit codes: an exit gives its status (0 to 255); our own forced end gives 1;
// an end by any other signal gives minus the signal number (-11 for SIGSEGV).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/io_error.hpp"
#include "corvane/mutex.hpp"

namespace corvane {

// An owned file descriptor, closed when dropped.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& o) noexcept : fd_(o.release()) {}
    UniqueFd& operator=(UniqueFd&& o) noexcept {
        if (this != &o) reset(o.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

// The code reported for a child ended by our forced end.
inline constexpr int kForcedEndCode = 1;

class ChildProcess;

struct SpawnedChild {
    std::shared_ptr<ChildProcess> child;
    UniqueFd stdin_pipe;   // write end
    UniqueFd stdout_pipe;  // read end
    UniqueFd stderr_pipe;  // read end
};

class ChildProcess {
public:
    // Starts `path` (no PATH search) with `args` (without the program name),
    // the program's environment and working folder, all descriptors but the
    // three pipes closed, default signal dispositions and an empty signal mask.
    // Failure: "{path}: {system error}", e.g. "/x/corvane: Permission denied
    // (os error 13)".
    static IoResult<SpawnedChild> spawn(const std::string& path, const std::vector<std::string>& args);

    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }

    // Without waiting: nothing while it runs, its exit code once it has ended.
    // A failed query (the child was reaped elsewhere) is an error. When the
    // child is found ended, whatever is left in its process group is killed
    // before it is reaped: a helper it started cannot outlive it holding our
    // pipes (and the threads that read them).
    IoResult<std::optional<int>> try_wait();

    // Waits at most `limit`, polling; nothing when it still runs then.
    std::optional<int> wait_for(std::chrono::milliseconds limit,
                                std::chrono::milliseconds poll = std::chrono::milliseconds(10));

    // SIGKILL to the child's whole group (so helpers it started go too), and
    // marks the end as ours. Succeeds for a child already ended.
    IoStatus kill_group();

private:
    explicit ChildProcess(pid_t pid) : pid_(pid) {}

    pid_t pid_;
    Mutex mu_;
    std::optional<int> code_ GUARDED_BY(mu_);  // kept once reaped
    bool forced_ GUARDED_BY(mu_) = false;
    bool lost_ GUARDED_BY(mu_) = false;  // reaped by someone else: never signalled again
};

// Writes "quit\n" (or `line`) to a child's standard input and closes it.
// Interrupted writes are repeated; any other error (the child has gone) is
// ignored, as SIGPIPE is: see `ignore_sigpipe`.
void write_quit_line(UniqueFd& pipe, std::string_view line = "quit\n");

// Ignores SIGPIPE for the whole process (once), so that a write to a child
// that has ended fails with EPIPE instead of ending this program.
void ignore_sigpipe();

}  // namespace corvane
