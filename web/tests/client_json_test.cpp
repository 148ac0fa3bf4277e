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
    for (int i = 0; i < kMaxClientJsonDepth; ++i) inner = &inner->at(0);
    EXPECT_EQ(*inner, 1);
    EXPECT_TRUE(parse_client_json(nested(kMaxClientJsonDepth + 1)).is_discarded());
    EXPECT_TRUE(parse_client_json("{\"a\":").is_discarded());  // not JSON at all
}

}  // namespace
}  // namespace corvane::web
