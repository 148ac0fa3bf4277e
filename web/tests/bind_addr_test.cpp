#include "corvane/web/bind_addr.hpp"

#include <gtest/gtest.h>

namespace corvane::web {
namespace {

TEST(ParseBindAddr, Forms) {
    struct Case {
        const char* text;
        uint16_t port;
        const char* want;
    } cases[] = {
        {"", 8320, "127.0.0.1:8320"},    {"   ", 0, "127.0.0.1:0"}, {" 0.0.0.0 ", 80, "0.0.0.0:80"},
        {"[::1]", 8320, "[::1]:8320"},   {"[[::]]]", 1, "[::]:1"},  {"::", 2, "[::]:2"},
        {"localhost", 5, "127.0.0.1:5"},
    };
    for (const auto& c : cases) {
        auto r = parse_bind_addr(c.text, c.port);
        ASSERT_TRUE(r.ok()) << c.text << ": " << r.error();
        EXPECT_EQ(r->to_string(), c.want) << c.text;
    }
}

TEST(ParseBindAddr, ResolverFailureNamesTheHost) {
    // The .invalid domain is reserved and never resolves. The resolver's own wording differs
    // between platforms, so the checks cover the trimmed host prefix and that some reason follows
    // it.
    auto r = parse_bind_addr(" no-such-host.invalid ", 80);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().rfind("no-such-host.invalid: ", 0), 0u) << r.error();
    EXPECT_GT(r.error().size(), std::string("no-such-host.invalid: ").size());
    // Not an address: a dotted quad with a leading zero goes to the resolver.
    EXPECT_FALSE(parse_bind_addr("127.0.0.01x", 80).ok());
}

}  // namespace
}  // namespace corvane::web
