/*
 * Sends lines to the binding's Hamlib log sink, first by direct calls and then through rig_debug,
 * and checks which records come out under the target "hamlib". A test opens a log::Capture, sends
 * its lines and filters the captured records with the fixture's helper. The log level is shared by
 * the whole process, so the fixture raises it before a test and puts it back after. Tests that go
 * through rig_debug call hamlib_lock() first, since its first use installs the callback.
 */
#include "corvane/hamlib_binding/debug.hpp"

#include <gtest/gtest.h>
#include <hamlib/rig.h>

#include <string>

#include "corvane/hamlib_binding/global.hpp"
#include "corvane/log/log.hpp"

namespace corvane::hamlib_binding {
namespace {

using log::Level;

class HamlibDebug : public ::testing::Test {
protected:
    // Trace lets the finest rows of the table through; at a coarser level they would be dropped
    // before the capture sees them.
    void SetUp() override {
        saved_ = log::max_level();
        log::set_max_level(Level::Trace);
        log::set_stderr_sink(false);
    }
    void TearDown() override {
        log::set_max_level(saved_);
        log::set_stderr_sink(true);
    }
    // Drops records of other targets, so that the counts and indexes in the tests refer to Hamlib
    // lines alone, in the order captured.
    std::vector<log::Record> hamlib_records(const log::Capture& cap) {
        std::vector<log::Record> out;
        for (auto& r : cap.records())
            if (r.target == "hamlib") out.push_back(r);
        return out;
    }
    Level saved_ = Level::Info;
};

TEST_F(HamlibDebug, SinkLevelsByTable) {
    struct Case {
        int hamlib_level;
        const char* text;
        Level level;
        const char* message;
    } cases[] = {
        {RIG_DEBUG_BUG, "backend bug\n", Level::Warn, "backend bug"},
        {RIG_DEBUG_ERR, "rig_open: cannot open\n", Level::Warn, "rig_open: cannot open"},
        {RIG_DEBUG_WARN, "  careful  ", Level::Info, "careful"},
        {RIG_DEBUG_VERBOSE, "verbose line", Level::Debug, "verbose line"},
        {RIG_DEBUG_TRACE, "trace line", Level::Trace, "trace line"},
        {RIG_DEBUG_CACHE, "cache line", Level::Trace, "cache line"},
        {RIG_DEBUG_ERR, "rig_open: rig poll routine disabled, poll_interval=0\n", Level::Debug,
         "rig_open: rig poll routine disabled, poll_interval=0"},
        {RIG_DEBUG_WARN, "x: rig poll routine disabled", Level::Debug, "x: rig poll routine disabled"},
    };
    for (const auto& c : cases) {
        // A new capture for each row keeps the count at one and index 0 on the row's own line.
        log::Capture cap;
        hamlib_log_sink(c.hamlib_level, c.text);
        auto recs = hamlib_records(cap);
        ASSERT_EQ(recs.size(), 1u) << c.text;
        EXPECT_EQ(recs[0].level, c.level) << c.text;
        EXPECT_EQ(recs[0].message, c.message);
    }
}

TEST_F(HamlibDebug, WhiteSpaceOrNullLogsNothing) {
    log::Capture cap;
    hamlib_log_sink(RIG_DEBUG_ERR, " \n\t");
    hamlib_log_sink(RIG_DEBUG_ERR, "");
    hamlib_log_sink(RIG_DEBUG_ERR, nullptr);
    EXPECT_TRUE(hamlib_records(cap).empty());
}

TEST_F(HamlibDebug, HeldBackByTheFacadeLevel) {
    // An ERR line is logged as Warn, which is finer than Error, so it must be held back.
    log::set_max_level(Level::Error);
    log::Capture cap;
    hamlib_log_sink(RIG_DEBUG_ERR, "would be a warning");
    EXPECT_TRUE(hamlib_records(cap).empty());
}

// Hamlib's own debug calls reach the log once the binding is initialised;
// Hamlib filters lines finer than its warning level before the callback.
TEST_F(HamlibDebug, HamlibLinesArriveThroughTheCallback) {
    (void)hamlib_lock();
    log::Capture cap;
    (rig_debug)(RIG_DEBUG_ERR, "corvane probe %d of %s\n", 42, "hamlib");
    (rig_debug)(RIG_DEBUG_WARN, "corvane warning\n");
    (rig_debug)(RIG_DEBUG_VERBOSE, "corvane verbose\n");
    auto recs = hamlib_records(cap);
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0].message, "corvane probe 42 of hamlib");
    EXPECT_EQ(recs[0].level, Level::Warn);
    EXPECT_EQ(recs[1].message, "corvane warning");
    EXPECT_EQ(recs[1].level, Level::Info);
}

TEST_F(HamlibDebug, LongLineIsCutTo1023Bytes) {
    (void)hamlib_lock();
    log::Capture cap;
    // One record is expected: the 977 bytes past the cut are dropped, not carried into a second
    // record.
    std::string long_line(2000, 'a');
    (rig_debug)(RIG_DEBUG_ERR, "%s", long_line.c_str());
    auto recs = hamlib_records(cap);
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].message, std::string(1023, 'a'));
}

}  // namespace
}  // namespace corvane::hamlib_binding
