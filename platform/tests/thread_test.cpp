/*
 * Checks the names a thread gets, kernel and full, what becomes of an exception that leaves a
 * thread's body, and whether a requested stack size arrives. Thread bodies write into locals of
 * their test, which are read only after join(), so plain strings need no lock there. Reported
 * lines are gathered by swapping the diagnostic sink for the life of one object, which puts the
 * former sink back.
 */
#include "corvane/thread.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "corvane/base/diagnostic.hpp"

namespace corvane {
namespace {

// Collects the lines this layer reports while it lives, in place of the log.
class DiagnosticCapture {
public:
    DiagnosticCapture() {
        std::lock_guard lock(mu());
        // take() is static and has no object to write to, so the lines are static too and outlive
        // each capture. Without clearing, a line from an earlier capture could satisfy contains().
        lines().clear();
        previous_ = set_diagnostic_sink(&take);
    }
    ~DiagnosticCapture() { set_diagnostic_sink(previous_); }
    bool contains(std::string_view text) const {
        std::lock_guard lock(mu());
        for (const auto& line : lines())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

private:
    static std::mutex& mu() {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string>& lines() {
        static std::vector<std::string> v;
        return v;
    }
    static void take(DiagnosticLevel, std::string_view, std::string_view message) {
        std::lock_guard lock(mu());
        lines().emplace_back(message);
    }
    DiagnosticSink previous_ = nullptr;
};

TEST(KernelThreadName, CutTo15BytesOnCharacterBoundary) {
    EXPECT_EQ(kernel_thread_name("corvane-demo"), "corvane-demo");
    EXPECT_EQ(kernel_thread_name("corvane-ptt-watchdog"), "corvane-ptt-wat");
    EXPECT_EQ(kernel_thread_name("corvane-r\xc3\xa9seau-x"), "corvane-r\xc3\xa9seau");  // 15 bytes
    // The limit counts bytes, not letters: é takes bytes 11 and 12, so the 15th byte is the a and
    // only the u goes.
    EXPECT_EQ(kernel_thread_name("corvane-ra\xc3\xa9seau"), "corvane-ra\xc3\xa9sea");
    EXPECT_EQ(kernel_thread_name("abcdefghijklmn\xc3\xa9"), "abcdefghijklmn");  // é would pass 15
}

TEST(SpawnThread, NamesKernelAndFullName) {
    std::string full, kernel;
    auto t = spawn_thread("corvane-cut-to-fifteen", [&] {  // thread-name: long on purpose
        full = current_thread_name();
        char buf[32] = {};
        pthread_getname_np(pthread_self(), buf, sizeof buf);
        kernel = buf;
    });
    ASSERT_TRUE(t.ok());
    t->join();
    EXPECT_EQ(full, "corvane-cut-to-fifteen");
    EXPECT_EQ(kernel, "corvane-cut-to-");
}

TEST(SpawnThread, EscapingFailureIsLoggedAndHooked) {
    DiagnosticCapture cap;
    std::atomic<bool> hooked{false};
    set_thread_failure_hook([&](std::string_view) { hooked = true; });
    auto t = spawn_thread("corvane-test", [] { throw std::runtime_error("boom"); });
    ASSERT_TRUE(t.ok());
    t->join();
    // The hook refers to the local flag, so it must be gone before the test returns.
    set_thread_failure_hook(nullptr);
    EXPECT_TRUE(hooked);
    EXPECT_TRUE(cap.contains("thread corvane-test failed: boom"));
}

TEST(SpawnThread, SizedStack) {
    std::atomic<bool> ran{false};
    std::string full;
    // Stays 0 if the thread cannot read its attributes, so the size check at the end then fails.
    size_t stack = 0;
    auto t = spawn_thread_with_stack("corvane-ctx", 8 << 20, [&] {
        full = current_thread_name();
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            pthread_attr_getstacksize(&attr, &stack);
            pthread_attr_destroy(&attr);
        }
        ran = true;
    });
    ASSERT_TRUE(t.ok());
    t->join();
    EXPECT_TRUE(ran);
    EXPECT_EQ(full, "corvane-ctx");
    EXPECT_GE(stack, size_t{8} << 20);
}

}  // namespace
}  // namespace corvane
