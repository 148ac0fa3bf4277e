/*
 * Pins the exact output of the text helpers, mostly through tables of input and expected string.
 * The rows favour the edges: exponents large and small, negative zero, non-finite values, embedded
 * NULs, invisible characters and malformed UTF-8.
 */
#include "corvane/base/text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvane::text {
namespace {

// The rows reach each placement of the decimal point: before the digits (1e-5), among them
// (123456.789) and past them (1e21).
TEST(FormatFloat, ShortestWithoutExponent) {
    struct Case {
        double v;
        const char* out;
    } cases[] = {
        {301.0, "301"},
        {2.5, "2.5"},
        {0.1, "0.1"},
        {-1.25, "-1.25"},
        {1e-5, "0.00001"},
        {1e21, "1000000000000000000000"},
        {123456.789, "123456.789"},
        {0.0, "0"},
        {std::nan(""), "NaN"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {0.30000000000000004, "0.30000000000000004"},
    };
    // The expected text is streamed into the failure message to show which row failed.
    for (const auto& c : cases) EXPECT_EQ(format_float(c.v), c.out) << c.out;
}

// Negative zero keeps its sign as well as gaining the point.
TEST(FormatFloatPoint, WholeNumbersKeepAPoint) {
    struct Case {
        double v;
        const char* out;
    } cases[] = {
        {2300.0, "2300.0"},
        {0.115, "0.115"},
        {-0.0, "-0.0"},
        {1e21, "1000000000000000000000.0"},
        {-5.0, "-5.0"},
        {std::nan(""), "NaN"},
        {std::numeric_limits<double>::infinity(), "inf"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_float_point(c.v), c.out) << c.out;
}

// 0.5, 1.5 and 2.25 are exact in binary, so they are true ties and go to the even digit: 0, 2 and
// 2.2.
TEST(FormatFixed, TiesFollowTheExactBinaryValue) {
    EXPECT_EQ(format_fixed(60.7, 0), "61");
    EXPECT_EQ(format_fixed(0.5, 0), "0");
    EXPECT_EQ(format_fixed(1.5, 0), "2");
    EXPECT_EQ(format_fixed(2.25, 1), "2.2");
    EXPECT_EQ(format_fixed(-3.14159, 1), "-3.1");
}

TEST(Quoted, EscapesAsOperatorMessagesShowThem) {
    struct Case {
        // A std::string, because the row with an embedded NUL needs its length given; a plain C
        // string would end at "a".
        std::string in;
        const char* out;
    } cases[] = {
        {"abc", "\"abc\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"\t\n\r", "\"\\t\\n\\r\""},
        {std::string("a\0b", 3), "\"a\\0b\""},
        {"\x01", "\"\\u{1}\""},
        {"\x7f", "\"\\u{7f}\""},
        {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
        {"\xe2\x80\x8b", "\"\\u{200b}\""},
    };
    for (const auto& c : cases) EXPECT_EQ(text::quoted(c.in), c.out) << c.out;
}

TEST(Trim, UnicodeWhiteSpaceBothEnds) {
    EXPECT_EQ(trim("  a b \t\n"), "a b");
    EXPECT_EQ(trim("\xc2\xa0x\xe3\x80\x80"), "x");  // no-break space, ideographic space
    EXPECT_EQ(trim("   "), "");
    EXPECT_EQ(trim("\xe2\x80\x8bx"), "\xe2\x80\x8bx");  // zero-width space is not white space
}

TEST(Utf8, Validity) {
    EXPECT_TRUE(valid_utf8("caf\xc3\xa9 \xf0\x9f\x93\xbb"));
    // A two-byte lead with nothing after it: the length check must refuse it before reading past
    // the end.
    EXPECT_FALSE(valid_utf8("\xc3"));
    EXPECT_FALSE(valid_utf8("\xed\xa0\x80"));  // surrogate
    EXPECT_FALSE(valid_utf8("\xc0\xaf"));      // overlong
    // A correctly encoded U+FFFD is valid, although the decoder returns the same value for errors.
    EXPECT_TRUE(valid_utf8("\xef\xbf\xbd"));
}

}  // namespace
}  // namespace corvane::text
