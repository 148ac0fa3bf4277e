/*
 * Checks the nesting limit on JSON received from clients. Both parsers accept kMaxClientJsonDepth
 * levels and refuse one more, but parse_client_json reports a refusal as a discarded value, while
 * parse_bounded_json returns a text that tells excessive depth from bad syntax.
 */
#include "corvane/web/client_json.hpp"

#include <gtest/gtest.h>

#include <string>

namespace corvane::web {
namespace {

// A number inside `levels` nested arrays.
std::string nested(int levels) { return std::string(levels, '[') + "1" + std::string(levels, ']'); }

TEST(ClientJson, DepthCrossedByOne) {
    nlohmann::json at_limit = parse_client_json(nested(kMaxClientJsonDepth));
    ASSERT_FALSE(at_limit.is_discarded());
    const nlohmann::json* inner = &at_limit;
    // Takes one step per array level; landing on the number proves that the whole nesting was kept
    // at the limit.
    for (int i = 0; i < kMaxClientJsonDepth; ++i) inner = &inner->at(0);
    EXPECT_EQ(*inner, 1);
    EXPECT_TRUE(parse_client_json(nested(kMaxClientJsonDepth + 1)).is_discarded());
    EXPECT_TRUE(parse_client_json("{\"a\":").is_discarded());  // not JSON at all
}

TEST(BoundedJson, RefusalsSayWhy) {
    struct Case {
        std::string text;
        std::string error;  // empty: taken
    } cases[] = {
        {nested(kMaxClientJsonDepth), ""},
        {nested(kMaxClientJsonDepth + 1), std::string(kJsonTooDeep)},
        {nested(100000), std::string(kJsonTooDeep)},
        {"{\"a\":",
         "[json.exception.parse_error.101] parse error at line 1, column 6: syntax error while parsing value "
         "- unexpected end of input; expected '[', '{', or a literal"},
        // The parser quotes the bad byte; its message stays UTF-8.
        {"\"\xff\"",
         "[json.exception.parse_error.101] parse error at line 1, column 2: syntax error while parsing value "
         "- invalid string: ill-formed UTF-8 byte; last read: '\"\xef\xbf\xbd'"},
    };
    for (const auto& c : cases) {
        // Cut to 40 characters, or a failure would print the 100000 brackets of the deepest case.
        SCOPED_TRACE(c.text.substr(0, 40));
        auto r = parse_bounded_json(c.text);
        if (c.error.empty()) {
            EXPECT_TRUE(r.ok()) << r.error();
        } else {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error(), c.error);
        }
    }
}

}  // namespace
}  // namespace corvane::web
