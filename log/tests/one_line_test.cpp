#include <gtest/gtest.h>

#include "corvane/log/log.hpp"

namespace corvane::log {
namespace {

TEST(LogLine, OneMessageIsOneLineWhateverItCarries) {
    struct Case {
        std::string message;
        std::string written;
    } cases[] = {
        // A key name from a web client that would forge a second record.
        {"unknown key a\n2026-01-01T00:00:00.000Z ERROR corvane: forged",
         "unknown key a\\n2026-01-01T00:00:00.000Z ERROR corvane: forged"},
        {"host line\r\nnext", "host line\\r\\nnext"},
        {"tab\there", "tab\\there"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"esc \x1b[2J bell \x07 del \x7f", "esc \\x1b[2J bell \\x07 del \\x7f"},
        {"next line \xc2\x85 csi \xc2\x9b", "next line \\u0085 csi \\u009b"},
        {"separators \xe2\x80\xa8 \xe2\x80\xa9", "separators \\u2028 \\u2029"},
        // Text that only looks like an escape, and other characters, stay.
        {"C:\\new \\n caf\xc3\xa9 \xc2\xa0 \xe2\x80\xa6", "C:\\new \\n caf\xc3\xa9 \xc2\xa0 \xe2\x80\xa6"},
        // A cut character at the end is no control.
        {"cut \xc2", "cut \xc2"},
        {"cut \xe2\x80", "cut \xe2\x80"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(one_line(c.message), c.written) << c.message;
        Capture capture;
        CV_ERROR("corvane::test", "{}", c.message);
        auto records = capture.records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].message, c.written);
    }
}

}  // namespace
}  // namespace corvane::log
