#include "corvane/hamlib_binding/global.hpp"

#include <gtest/gtest.h>
#include <hamlib/rig.h>

#include <atomic>
#include <thread>
#include <vector>

#include "corvane/hamlib_binding/model.hpp"

extern "C" int corvane_hamlib_debug_trampoline(enum rig_debug_level_e level, rig_ptr_t user, const char* format,
                                               va_list args);

namespace corvane::hamlib_binding {
namespace {

extern "C" int other_callback(enum rig_debug_level_e, rig_ptr_t, const char*, va_list) { return 0; }

TEST(HamlibLock, InitialisesOnceOnly) {
    { auto held = hamlib_lock(); }
    // The first use installed the binding's callback...
    vprintf_cb_t before = rig_set_debug_callback(other_callback, nullptr);
    EXPECT_EQ(before, corvane_hamlib_debug_trampoline);
    // ...and a later use does not install it again.
    { auto held = hamlib_lock(); }
    vprintf_cb_t after = rig_set_debug_callback(before, nullptr);
    EXPECT_EQ(after, other_callback);
}

TEST(HamlibLock, GuardHoldsTheLockUntilDropped) {
    auto held = hamlib_lock();
    EXPECT_TRUE(held.owns_lock());
    std::atomic<bool> got{false};
    std::thread other([&] {
        auto g = hamlib_lock();
        got = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(got.load());
    held.unlock();
    other.join();
    EXPECT_TRUE(got.load());
}

// Several threads that meet Hamlib for the first time at once: one of them
// initialises, all see the whole table.
TEST(HamlibLock, ConcurrentFirstUse) {
    std::atomic<int> found{0};
    std::vector<std::thread> threads;
    threads.reserve(8);
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            if (rig_model(i % 2 ? 1 : 3073).has_value()) ++found;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(found.load(), 8);
}

TEST(HamlibVersion, NamesTheInstalledLibrary) {
    auto v = hamlib_version();
    EXPECT_EQ(v.rfind("Hamlib 4.", 0), 0u) << v;
    EXPECT_EQ(v.back() == '\n', false);
}

}  // namespace
}  // namespace corvane::hamlib_binding
