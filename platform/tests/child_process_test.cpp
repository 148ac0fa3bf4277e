// Real child processes (/bin/sh) through the spawn layer: exit codes, the
// forced end of the whole group, what the child inherits, start failures.
#include "corvane/child_process.hpp"

#include <gtest/gtest.h>
#include <poll.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstring>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "corvane/line_reader.hpp"
#include "corvane/testing/temp_dir.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kLimit = 20s;  // generous: the machine may be loaded

std::string read_all(UniqueFd& fd) {
    std::string out;
    relay_lines(fd.get(), [&](const std::string& line) { out += line + "\n"; });
    return out;
}

SpawnedChild sh(const std::string& script) {
    auto r = ChildProcess::spawn("/bin/sh", {"-c", script});
    EXPECT_TRUE(r.ok()) << r.error();
    return std::move(r).value();
}

TEST(ChildProcess, ExitCodes) {
    struct Case {
        const char* script;
        int code;
    } cases[] = {
        {"exit 0", 0},
        {"exit 3", 3},
        {"exit 255", 255},
        {"kill -SEGV $$", -SIGSEGV},
        {"kill -TERM $$", -SIGTERM},
        {"kill -KILL $$", -SIGKILL},  // a SIGKILL that is not ours is not the forced-end code
    };
    for (const auto& c : cases) {
        auto s = sh(c.script);
        EXPECT_EQ(s.child->wait_for(kLimit), c.code) << c.script;
        // Asked again, the kept status answers the same.
        auto again = s.child->try_wait();
        ASSERT_TRUE(again.ok()) << c.script;
        EXPECT_EQ(*again, c.code) << c.script;
    }
}

TEST(ChildProcess, ForcedEndReachesTheWholeGroupAndReportsOne) {
    // The shell starts a helper in its group and waits; both must go.
    auto s = sh("sleep 60 & echo $!; wait");
    std::string line;
    LineSplitter split;
    char buf[64];
    while (line.empty()) {
        ssize_t n = ::read(s.stdout_pipe.get(), buf, sizeof buf);
        ASSERT_GT(n, 0);
        split.feed(buf, static_cast<size_t>(n), [&](const std::string& l) { line = l; });
    }
    pid_t helper = std::stoi(line);
    ASSERT_EQ(::getpgid(helper), s.child->pid());
    ASSERT_TRUE(s.child->try_wait().ok());
    ASSERT_TRUE(s.child->kill_group().ok());
    EXPECT_EQ(s.child->wait_for(kLimit), kForcedEndCode);
    // The helper is not our child: it is gone once its group was killed (init reaps it).
    auto until = std::chrono::steady_clock::now() + kLimit;
    while (::kill(helper, 0) == 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
    EXPECT_NE(::kill(helper, 0), 0);
    // A forced end of an ended child changes nothing.
    EXPECT_TRUE(s.child->kill_group().ok());
    EXPECT_EQ(*s.child->try_wait(), kForcedEndCode);
}

// A child that quits of its own accord and leaves a helper in its group
// (holding its output pipes) does not keep our pipes open: once the child is
// found ended, the rest of its group is ended too, so the readers see the
// end of their streams.
TEST(ChildProcess, WhatAnEndedChildLeftInItsGroupIsEnded) {
    auto s = sh("sleep 300 & echo $!; exit 5");
    auto code = s.child->wait_for(kLimit);
    EXPECT_EQ(code, 5);  // its own exit code, not the forced end's
    // Both output pipes reach their end within the limit, the helper gone.
    for (UniqueFd* pipe : {&s.stdout_pipe, &s.stderr_pipe}) {
        pollfd p{pipe->get(), POLLIN, 0};
        std::string out;
        char buf[64];
        const auto until = std::chrono::steady_clock::now() + kLimit;
        bool ended = false;
        while (!ended && std::chrono::steady_clock::now() < until) {
            if (::poll(&p, 1, 100) <= 0) continue;
            ssize_t n = ::read(pipe->get(), buf, sizeof buf);
            if (n <= 0) ended = true;
            else out.append(buf, static_cast<size_t>(n));
        }
        EXPECT_TRUE(ended) << "a helper still holds the pipe";
    }
}

TEST(ChildProcess, InheritsOnlyItsPipesItsOwnGroupAndDefaultSignals) {
    ignore_sigpipe();
    int null_fd = ::open("/dev/null", O_RDONLY);
    int stray = ::fcntl(null_fd, F_DUPFD, 200);  // not close-on-exec, far from what ls opens
    ::close(null_fd);
    ASSERT_GE(stray, 200);
    auto s = sh("ls /proc/self/fd; grep -E '^Sig(Ign|Blk)' /proc/self/status; ps -o pgid= -p $$");
    std::string out = read_all(s.stdout_pipe);
    ::close(stray);
    EXPECT_EQ(s.child->wait_for(kLimit), 0);
    std::istringstream in(out);
    std::vector<std::string> fds;
    std::string l;
    while (std::getline(in, l) && l.find(':') == std::string::npos) fds.push_back(l);
    // 0, 1, 2 and the one ls opens to read the folder.
    EXPECT_LE(fds.size(), 4u) << out;
    EXPECT_EQ(std::count(fds.begin(), fds.end(), std::to_string(stray)), 0) << out;
    // This process ignores SIGPIPE; the child must not (it would never die of a closed pipe).
    auto mask = [&](const char* key) {
        auto at = out.find(key);
        return at == std::string::npos ? ~0ull : std::stoull(out.substr(at + std::strlen(key)), nullptr, 16);
    };
    EXPECT_EQ(mask("SigIgn:\t") & (1ull << (SIGPIPE - 1)), 0u) << out;
    EXPECT_EQ(mask("SigBlk:\t"), 0u) << out;
    EXPECT_NE(out.find(std::to_string(s.child->pid())), std::string::npos) << out;
}

TEST(ChildProcess, StartFailuresNameThePathAndTheSystemError) {
    corvane::testing::TempDir tmp("corvane-spawn");
    ASSERT_TRUE(tmp.ok());
    const fs::path& dir = tmp.path();
    std::ofstream(dir / "plain") << "echo hi\n";  // no execute bit
    std::ofstream(dir / "noshebang") << "echo hi\n";
    fs::permissions(dir / "noshebang", fs::perms::owner_all);
    struct Case {
        fs::path path;
        std::string error;
    } cases[] = {
        {dir / "missing", ": No such file or directory (os error 2)"},
        {dir / "plain", ": Permission denied (os error 13)"},
        {dir, ": Permission denied (os error 13)"},
        {dir / "noshebang", ": Exec format error (os error 8)"},
    };
    for (const auto& c : cases) {
        auto r = ChildProcess::spawn(c.path.string(), {});
        ASSERT_FALSE(r.ok()) << c.path;
        EXPECT_EQ(r.error(), c.path.string() + c.error);
    }
}

TEST(ChildProcess, QuitLineReachesTheChildAndAGoneChildIsNoFault) {
    auto s = sh("read line; [ \"$line\" = quit ] && exit 7; exit 1");
    write_quit_line(s.stdin_pipe);
    EXPECT_FALSE(s.stdin_pipe.valid());
    EXPECT_EQ(s.child->wait_for(kLimit), 7);
    // Writing to a child that has ended must neither fail loudly nor kill us.
    auto gone = sh("exec 0<&-; exit 0");
    EXPECT_EQ(gone.child->wait_for(kLimit), 0);
    write_quit_line(gone.stdin_pipe);
}

}  // namespace
}  // namespace corvane
