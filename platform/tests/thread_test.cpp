#include "corvane/thread.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>

#include "corvane/log/log.hpp"

namespace corvane {
namespace {

TEST(KernelThreadName, CutTo15BytesOnCharacterBoundary) {
    EXPECT_EQ(kernel_thread_name("corvane-demo"), "corvane-demo");
    EXPECT_EQ(kernel_thread_name("corvane-ptt-watchdog"), "corvane-ptt-wat");
    EXPECT_EQ(kernel_thread_name("corvane-r\xc3\xa9seau-x"), "corvane-r\xc3\xa9seau");  // 15 bytes
    EXPECT_EQ(kernel_thread_name("corvane-ra\xc3\xa9seau"), "corvane-ra\xc3\xa9sea");
    EXPECT_EQ(kernel_thread_name("abcdefghijklmn\xc3\xa9"), "abcdefghijklmn");  // é would pass 15
}

TEST(SpawnThread, NamesKernelAndFullName) {
    std::string full, kernel;
    auto t = spawn_thread("corvane-ptt-watchdog", [&] {
        full = current_thread_name();
        char buf[32] = {};
        pthread_getname_np(pthread_self(), buf, sizeof buf);
        kernel = buf;
    });
    ASSERT_TRUE(t.ok());
    t->join();
    EXPECT_EQ(full, "corvane-ptt-watchdog");
    EXPECT_EQ(kernel, "corvane-ptt-wat");
}

TEST(SpawnThread, EscapingFailureIsLoggedAndHooked) {
    log::Capture cap;
    std::atomic<bool> hooked{false};
    set_thread_failure_hook([&](std::string_view) { hooked = true; });
    auto t = spawn_thread("corvane-test", [] { throw std::runtime_error("boom"); });
    ASSERT_TRUE(t.ok());
    t->join();
    set_thread_failure_hook(nullptr);
    EXPECT_TRUE(hooked);
    EXPECT_TRUE(cap.contains("thread corvane-test failed: boom"));
}

TEST(SpawnThread, SizedStack) {
    std::atomic<bool> ran{false};
    auto t = spawn_thread("corvane-ctx", [&] { ran = true; }, 8 << 20);
    ASSERT_TRUE(t.ok());
    t->join();
    EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace corvane
