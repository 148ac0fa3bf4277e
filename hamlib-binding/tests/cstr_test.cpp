#include "corvane/hamlib_binding/cstr.hpp"

#include <gtest/gtest.h>

namespace corvane::hamlib_binding {
namespace {

TEST(CstrToString, TrimsAndRepairs) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"IO error\n", "IO error"},  // Hamlib ends its error texts with a line feed
        {"  Dummy\t\r\n", "Dummy"},
        {"\xc2\xa0Icom\xe3\x80\x80", "Icom"},      // no-break space, ideographic space
        {"FT\xff-817", "FT\xef\xbf\xbd-817"},      // invalid byte becomes U+FFFD
        {"caf\xc3\xa9", "caf\xc3\xa9"},            // valid UTF-8 stays
        {"\xe2\x82", "\xef\xbf\xbd\xef\xbf\xbd"},  // cut sequence at the end
        {" \n\t ", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(cstr_to_string(c.in), c.out) << c.in;
}

TEST(CstrToString, NullIsEmpty) { EXPECT_EQ(cstr_to_string(nullptr), ""); }

}  // namespace
}  // namespace corvane::hamlib_binding
