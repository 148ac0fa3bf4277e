/*
 * Checks that diagnostics reported by the lower layers arrive as log records, by catching them in
 * a capture and comparing level, target, text and order.
 */
#include <gtest/gtest.h>

#include "corvane/base/diagnostic.hpp"
#include "corvane/log/log.hpp"

namespace corvane::log {
namespace {

// The layers beneath the log reach it without including it.
TEST(FromBelow, ReportedLinesBecomeRecordsOfTheirLevelAndTarget) {
    // The capture must exist before the reports, and the maximum level must admit warnings, or
    // fewer than two records arrive.
    Capture cap;
    report_diagnostic(DiagnosticLevel::Error, "corvane::thread", "thread corvane-test failed: boom");
    report_diagnostic(DiagnosticLevel::Warn, "corvane::process", "forced end of 42 failed: gone");
    auto records = cap.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].level, Level::Error);
    EXPECT_EQ(records[0].target, "corvane::thread");
    EXPECT_EQ(records[0].message, "thread corvane-test failed: boom");
    EXPECT_EQ(records[1].level, Level::Warn);
    EXPECT_EQ(records[1].target, "corvane::process");
    EXPECT_EQ(records[1].message, "forced end of 42 failed: gone");
}

}  // namespace
}  // namespace corvane::log
