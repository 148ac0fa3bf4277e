// Log level names of the configuration, and a limiter for log lines that could
// repeat many times a second (a failing sound card, an under-running stream).
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "corvane/base/result.hpp"
#include "corvane/base/wall_clock.hpp"
#include "corvane/log/log.hpp"

namespace corvane::log {

// off 0, error 1, warn 2, info 3, debug 4, trace 5; blank means info.
Result<int> parse_log_level(std::string_view text);

struct Pass {};
struct Suppressed {};
struct Summary {
    std::uint64_t count;
    double secs;
};
using LimitDecision = std::variant<Pass, Suppressed, Summary>;

// One limiter; its owner keeps it behind a mutex held only for check/flush.
struct LogLimiter {
    LogLimiter(std::uint32_t burst, double period) : burst(burst), period(period) {}

    LimitDecision check(double now);
    std::optional<Summary> flush(double now);

    std::uint32_t burst;
    double period;
    std::uint32_t passed = 0;
    std::uint64_t suppressed = 0;
    double window_start = 0;
    double last = -std::numeric_limits<double>::infinity();
};

std::optional<std::string> limited_message(const LimitDecision& decision, std::string_view text);

void log_limited(std::string_view target, Level level, const LimitDecision& decision, std::string_view text);

}  // namespace corvane::log
