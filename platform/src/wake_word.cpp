#include "corvane/wake_word.hpp"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <ctime>

namespace corvane {

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t),
              "the futex needs the counter's plain 32-bit word");

void WakeWord::raise() {
    word_.fetch_add(1, std::memory_order_acq_rel);
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word_), FUTEX_WAKE_PRIVATE, INT32_MAX, nullptr, nullptr, 0);
}

bool WakeWord::wait(std::uint32_t seen, double timeout_secs) const {
    if (value() != seen) return true;
    if (!(timeout_secs > 0)) return false;
    double ms = std::ceil(timeout_secs * 1000.0);
    if (ms > 86400e3) ms = 86400e3;  // a day is far beyond any wait here
    long long whole = static_cast<long long>(ms);
    timespec ts{static_cast<time_t>(whole / 1000), static_cast<long>((whole % 1000) * 1000000)};
    // The futex time-out is relative and measured on the monotonic clock.
    long rc = syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word_), FUTEX_WAIT_PRIVATE, seen, &ts, nullptr, 0);
    if (rc == 0) return true;
    if (errno == ETIMEDOUT) return value() != seen;
    return true;  // EAGAIN: the counter had already moved; EINTR: let the caller re-check
}

}  // namespace corvane
