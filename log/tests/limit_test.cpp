/*
 * Tests level-name parsing, the limiter's cycle of burst, suppression and summary, and the helper
 * that writes its decisions. Times are plain numbers handed in, so a minute passes without
 * waiting.
 */
#include "corvane/log/limit.hpp"

#include <gtest/gtest.h>

namespace corvane::log {
namespace {

TEST(ParseLogLevel, NamesBlanksAndErrors) {
    struct Case {
        const char* text;
        int level;  // -1: refused
        const char* error;
    } cases[] = {
        {" Debug ", 4, nullptr},
        {"TRACE", 5, nullptr},
        {"", 3, nullptr},
        {"  \t", 3, nullptr},
        {"off", 0, nullptr},
        {"verbose", -1, "log level \"verbose\" (one of off, error, warn, info, debug, trace)"},
        {"Verbose", -1, "log level \"verbose\" (one of off, error, warn, info, debug, trace)"},
        {"in\"fo", -1, "log level \"in\\\"fo\" (one of off, error, warn, info, debug, trace)"},
    };
    for (const auto& c : cases) {
        auto r = parse_log_level(c.text);
        if (c.level >= 0) {
            ASSERT_TRUE(r.ok()) << c.text;
            EXPECT_EQ(r.value(), c.level) << c.text;
        } else {
            // A refused name comes back trimmed, in lower case and quoted, so "Verbose" and
            // "verbose" give the same error.
            ASSERT_FALSE(r.ok()) << c.text;
            EXPECT_EQ(r.error(), c.error);
        }
    }
}

TEST(LogLimiter, BurstThenSummaryThenNewBurst) {
    LogLimiter lim(3, 60);
    for (double t : {0.0, 1.0, 2.0}) EXPECT_TRUE(std::holds_alternative<Pass>(lim.check(t))) << t;
    EXPECT_DOUBLE_EQ(lim.window_start, 2.0);
    for (double t : {3.0, 4.0}) EXPECT_TRUE(std::holds_alternative<Suppressed>(lim.check(t))) << t;
    // The line at 62.7 is held back too, so the count is 3; 62.7 - 2.0 gives 60.7 s, which is past
    // the period and prints as 61.
    auto d = lim.check(62.7);
    ASSERT_TRUE(std::holds_alternative<Summary>(d));
    EXPECT_EQ(std::get<Summary>(d).count, 3u);
    EXPECT_NEAR(std::get<Summary>(d).secs, 60.7, 1e-9);
    EXPECT_EQ(limited_message(d, "card failed"), "card failed (repeated 3 times in the last 61 s)");
    // 137.3 s of quiet with nothing pending exceeds the period, so a new burst starts.
    EXPECT_TRUE(std::holds_alternative<Pass>(lim.check(200)));
}

TEST(LogLimiter, FlushGivesPendingSummaryOnce) {
    LogLimiter lim(3, 60);
    for (double t : {0.0, 1.0, 2.0, 3.0, 4.0}) (void)lim.check(t);
    // Two lines are pending and the window opened at 2.0, so the flush at 70 reports 68 s.
    auto s = lim.flush(70);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->count, 2u);
    EXPECT_DOUBLE_EQ(s->secs, 68);
    EXPECT_FALSE(lim.flush(200).has_value());
}

TEST(LogLimiter, DisabledLevelWritesNothing) {
    Capture cap;
    auto before = max_level();
    set_max_level(Level::Error);
    log_limited("t", Level::Warn, Pass{}, "hidden");
    log_limited("t", Level::Warn, Summary{3, 61}, "hidden");
    log_limited("t", Level::Error, Pass{}, "shown");
    // The level is process-wide, so it is restored before the assertions, which may leave the test
    // early.
    set_max_level(before);
    auto recs = cap.records();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].message, "shown");
    EXPECT_EQ(recs[0].module, "corvane_log::limit");
    EXPECT_EQ(recs[0].target, "t");
}

}  // namespace
}  // namespace corvane::log
