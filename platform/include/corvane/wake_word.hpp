// A 32-bit counter that other threads sleep on with a time-out. A change that
// waiters care about raises the counter and wakes them all; a waiter reads the
// counter, checks its condition, and sleeps only while the counter still holds
// the value it read, so a raise between the check and the sleep is never lost.
// (std::atomic::wait has no time-out, hence the futex.)
//
//     uint32_t seen = word.value();
//     while (!condition()) { word.wait(seen, 0.05); seen = word.value(); }
#pragma once

#include <atomic>
#include <cstdint>

namespace corvane {

class WakeWord {
public:
    std::uint32_t value() const { return word_.load(std::memory_order_acquire); }

    // Raises the counter by one and wakes every waiter.
    void raise();

    // Sleeps while the counter equals `seen`, for at most `timeout_secs`
    // (rounded up to whole milliseconds; 0 or less returns at once). Returns
    // true when the counter had changed or a wake came, false at the time-out.
    // Spurious returns are possible: callers re-check their condition.
    bool wait(std::uint32_t seen, double timeout_secs) const;

private:
    mutable std::atomic<std::uint32_t> word_{0};
};

}  // namespace corvane
