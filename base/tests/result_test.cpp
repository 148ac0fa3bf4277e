#include "corvane/base/result.hpp"

#include <gtest/gtest.h>

#include <string>

namespace corvane {
namespace {

Result<int> parse_positive(int v) {
    if (v <= 0) return fail("not positive");
    return v;
}

// A const Result (a cached look-up) is copied by TRY: both its value and its
// error stay in place for the next reader.
Result<int> twice_cached(const Result<int>& cached) {
    int v = TRY(cached);
    return v * 2;
}

Result<std::string> named(const Result<std::string>& cached) {
    std::string s = TRY_CTX("reading the name", cached);
    return s + "!";
}

TEST(Try, ConstResultIsCopiedNotMovedFrom) {
    const Result<int> good = 21;
    const Result<int> bad = fail("not positive");
    EXPECT_EQ(twice_cached(good).value(), 42);
    EXPECT_EQ(twice_cached(bad).error(), "not positive");
    EXPECT_EQ(bad.error(), "not positive");

    const Result<std::string> name = std::string("k1abc");
    EXPECT_EQ(named(name).value(), "k1abc!");
    EXPECT_EQ(name.value(), "k1abc");
    const Result<std::string> missing = fail("no name");
    EXPECT_EQ(named(missing).error(), "reading the name: no name");
    EXPECT_EQ(missing.error(), "no name");
}

TEST(Try, TemporaryResultPassesValueAndError) {
    auto run = [](int v) -> Result<int> { return TRY(parse_positive(v)) + 1; };
    EXPECT_EQ(run(1).value(), 2);
    EXPECT_EQ(run(0).error(), "not positive");
}

}  // namespace
}  // namespace corvane
