/*
 * Checks how a typed or pasted server address becomes an authority and an optional token, and how
 * that token is put back into a request path. Parsing decodes the token and path_with_token()
 * encodes it again, so the two must agree on the escapes.
 */
#include "corvane/web/web_addr.hpp"

#include <gtest/gtest.h>

namespace corvane::web {
namespace {

TEST(ParseWebAddr, Forms) {
    // Port 80 is added when no port is recognised. In "h:12ab" the tail is not a number, so it
    // stays part of the host and gives "h:12ab:80"; the empty port in "h:?token=t" likewise gives
    // "h::80". A first token that is empty counts as none, even if a later one has a value. In the
    // token, "+" and "%20" both decode to a space.
    struct Case {
        const char* text;
        const char* authority;
        const char* token;  // nullptr: none
    } cases[] = {
        {"  127.0.0.1:8320  ", "127.0.0.1:8320", nullptr},
        {"http://station.lan:8320/some/path?x=1&token=a%20b%2F", "station.lan:8320", "a b/"},
        {"http://h:1/?token=&token=later", "h:1", nullptr},
        {"ws://h/", "h:80", nullptr},
        {"station.lan", "station.lan:80", nullptr},
        {"[::1]:8320", "[::1]:8320", nullptr},
        {"[::1]", "[::1]:80", nullptr},
        {"h:?token=t", "h::80", "t"},
        {"h:12ab", "h:12ab:80", nullptr},
        {"h?token=t", "h:80", "t"},
        {"h/path?token=t+u", "h:80", "t u"},
        {"foo://h:9", "h:9", nullptr},
        {"HTTP://h:9", "h:9", nullptr},
    };
    for (const auto& c : cases) {
        auto r = parse_web_addr(c.text);
        ASSERT_TRUE(r.ok()) << c.text << ": " << r.error();
        EXPECT_EQ(r->authority, c.authority) << c.text;
        EXPECT_EQ(r->token.has_value(), c.token != nullptr) << c.text;
        // Both sides are tested because the expectation above does not stop the case when they
        // differ.
        if (c.token && r->token) {
            EXPECT_EQ(*r->token, c.token);
        }
    }
}

TEST(ParseWebAddr, Errors) {
    // Messages quote the input after trimming, so " /path " is reported as "/path".
    std::pair<const char*, const char*> cases[] = {
        {"", "no address"},
        {"   ", "no address"},
        {"http://", "http://: no host"},
        {" /path ", "/path: no host"},
        {"?token=x", "?token=x: no host"},
    };
    for (auto [in, want] : cases) {
        auto r = parse_web_addr(in);
        ASSERT_FALSE(r.ok()) << in;
        EXPECT_EQ(r.error(), want);
    }
}

TEST(ParseWebAddr, EncryptedSchemesAreRefusedRatherThanDowngraded) {
    // A silent fall back to plain HTTP would send the token unencrypted. Upper-case schemes are
    // refused as well.
    for (const char* in : {"https://station.lan/?token=T", "wss://station.lan:8320/ws", "HTTPS://x"}) {
        auto r = parse_web_addr(in);
        ASSERT_FALSE(r.ok()) << in;
        EXPECT_NE(r.error().find("is not supported"), std::string::npos) << r.error();
    }
}

TEST(PathWithToken, Forms) {
    WebAddr none{"h:80", std::nullopt};
    WebAddr tok{"h:80", std::string("a b/c~")};
    EXPECT_EQ(path_with_token(none, "/ws"), "/ws");
    EXPECT_EQ(path_with_token(tok, "/ws"), "/ws?token=a%20b%2Fc~");
    // A path that already has a query gets "&" instead of a second "?".
    EXPECT_EQ(path_with_token(tok, "/events?format=ndjson"), "/events?format=ndjson&token=a%20b%2Fc~");
    // Encoding works byte by byte, so the two-byte letter at the end gives two escapes.
    EXPECT_EQ(percent_encode("Az09-._~ %\xc3\xa9"), "Az09-._~%20%25%C3%A9");
}

}  // namespace
}  // namespace corvane::web
