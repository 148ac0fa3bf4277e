/*
 * Reads level names and thins out repeated log lines. The limiter turns each arrival time into a
 * decision, and the logging helper accordingly writes the text, adds a repeat count or drops it.
 * Times come from the caller; no clock is read here.
 */
#include "corvane/log/limit.hpp"

#include <chrono>

#include "corvane/base/text.hpp"

namespace corvane::log {

Result<int> parse_log_level(std::string_view raw) {
    std::string text = corvane::text::ascii_lower(corvane::text::trim(raw));
    if (text.empty()) return 3;
    static constexpr std::string_view names[] = {"off", "error", "warn", "info", "debug", "trace"};
    for (int i = 0; i < 6; ++i)
        if (text == names[i]) return i;
    return fail(fmt::format("log level {} (one of off, error, warn, info, debug, trace)", corvane::text::quoted(text)));
}

LimitDecision LogLimiter::check(double now) {
    // A new burst needs more than a period of quiet with nothing unreported; a pending count goes
    // out as a summary first.
    if (suppressed == 0 && now - last > period) passed = 0;
    last = now;
    if (passed < burst) {
        passed += 1;
        // The window opens at the last passed line: with burst 3 and lines at 0, 1 and 2, it opens
        // at 2.
        if (passed == burst) window_start = now;
        return Pass{};
    }
    suppressed += 1;
    double elapsed = now - window_start;
    if (elapsed >= period) {
        Summary s{suppressed, elapsed};
        suppressed = 0;
        window_start = now;
        return s;
    }
    return Suppressed{};
}

// Reports a pending count when no further line comes to trigger it; clearing the count keeps it
// from being reported twice.
std::optional<Summary> LogLimiter::flush(double now) {
    if (suppressed == 0 || now - window_start < period) return std::nullopt;
    Summary s{suppressed, now - window_start};
    suppressed = 0;
    window_start = now;
    return s;
}

std::optional<std::string> limited_message(const LimitDecision& decision, std::string_view text) {
    if (std::holds_alternative<Pass>(decision)) return std::string(text);
    if (const auto* s = std::get_if<Summary>(&decision))
        return fmt::format("{} (repeated {} times in the last {} s)", text, s->count,
                           corvane::text::format_fixed(s->secs, 0));
    return std::nullopt;
}

void log_limited(std::string_view target, Level level, const LimitDecision& decision, std::string_view text) {
    if (std::holds_alternative<Suppressed>(decision)) return;
    auto message = limited_message(decision, text);
    if (!message || !enabled(level)) return;
    write({level, std::string(target), *message, "corvane_log::limit", __FILE__, __LINE__});
}

}  // namespace corvane::log
