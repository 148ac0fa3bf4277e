/*
 * Checks who may reach the server, from the string helpers up to the whole decision. The helper
 * tables fix how a Host value is split, judged local and given a port, and how Origin is weighed
 * against Host. The check_access tests then combine those rules with a policy built from an
 * optional token and the listening address, and describe_exposure covers what is said about that
 * same pair at start-up. Each request comes from a parsed request line whose headers are replaced
 * afterwards, so the checks see header pairs exactly as a table writes them.
 */
#include "corvane/web/access.hpp"

#include <gtest/gtest.h>

namespace corvane::web {
namespace {

// The target goes through the real parser, but the headers are put in place after it, so they must
// already have the lower-case names that the checks look up. The target has to be one the parser
// accepts, because the result is used right after the expectation.
HttpRequest req(const std::string& target, Pairs headers) {
    auto r = parse_request_head("GET " + target + " HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(r.ok());
    r->headers = std::move(headers);
    return std::move(r).value();
}

// Dereferences the parse result directly, so the text must be a valid address with a port.
SocketAddr addr(const char* s) { return *SocketAddr::parse(s); }

// "pass", or the status of the refusal.
std::string verdict(const AccessPolicy& p, const HttpRequest& r, const SocketAddr& peer) {
    // An empty result means the request is let through. The status becomes text so that one table
    // column can hold both outcomes.
    auto refusal = check_access(p, r, peer);
    return refusal ? std::to_string(refusal->status) : "pass";
}

TEST(HostIsLocal, Table) {
    std::pair<const char*, bool> cases[] = {
        {"localhost:8320", true},
        {"LOCALHOST.", true},
        {"192.168.1.20", true},
        {"[::1]:8320", true},
        {"a.localhost", true},
        {"x.LocalHost..", true},
        {"::1", true},
        {"[fe80::1]", true},
        {"myhost.lan", false},
        {"127.0.0.01", false},
        {"", false},
        {"localhost.evil.com", false},
        {"[fe80::1%eth0]", false},
        {"127.1", false},
        {"evillocalhost", false},
        {" 10.0.0.1:80 ", true},
    };
    for (auto [h, want] : cases) EXPECT_EQ(host_is_local(h), want) << h;
}

TEST(SplitHostPort, Table) {
    // A colon is taken as a port separator when digits or nothing follow it, so `h:8x` stays
    // whole. `::1` also stays whole although its last part is a digit, because it has several
    // colons and no brackets.
    std::pair<const char*, const char*> cases[] = {
        {"host:80", "host"}, {"host:", "host"}, {"host", "host"}, {"[::1]:80", "::1"},
        {"[::1", "::1"},     {"::1", "::1"},    {"h:8x", "h:8x"}, {" h:1 ", "h"},
    };
    for (auto [in, want] : cases) EXPECT_EQ(split_host_port(in), want) << in;
}

TEST(NormalizeAuthority, Table) {
    // The port is appended when none is recognised, and brackets are kept. An empty port is not
    // recognised here: `h:` keeps its colon and becomes `h::80`, whereas split_host_port drops
    // that colon.
    std::tuple<const char*, uint16_t, const char*> cases[] = {
        {"LocalHost", 80, "localhost:80"},
        {"localhost:8320", 80, "localhost:8320"},
        {"[::1]:9", 80, "[::1]:9"},
        {"[::1]", 443, "[::1]:443"},
        {"::1", 80, "::1:80"},
        {"h:", 80, "h::80"},
    };
    for (auto [in, port, want] : cases) EXPECT_EQ(normalize_authority(in, port), want) << in;
}

TEST(OriginAllowed, Table) {
    struct Case {
        Pairs headers;
        bool want;
    } cases[] = {
        {{}, true},
        {{{"host", "localhost"}}, true},
        {{{"origin", "http://localhost"}}, false},  // no Host
        {{{"host", "localhost"}, {"origin", "null"}}, false},
        {{{"host", "localhost:8320"}, {"origin", "http://localhost:8320"}}, true},
        {{{"host", "localhost"}, {"origin", "https://localhost"}}, true},
        {{{"host", "localhost:80"}, {"origin", "http://localhost/"}}, true},
        {{{"host", "LOCALHOST:80"}, {"origin", "http://localhost"}}, true},
        {{{"host", "localhost:443"}, {"origin", "http://localhost"}}, false},
        {{{"host", "localhost"}, {"origin", "HTTP://localhost"}}, false},
        {{{"host", "localhost"}, {"origin", "ws://localhost"}}, false},
        {{{"host", "localhost:8320"}, {"origin", "http://evil.example:8320"}}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(origin_allowed(req("/", c.headers)), c.want) << testing::PrintToString(c.headers);
}

TEST(CheckAccess, LoopbackWithoutToken) {
    auto p = access_policy_new(std::nullopt, addr("127.0.0.1:8320"));
    auto peer = addr("127.0.0.1:5000");
    struct Case {
        Pairs headers;
        const char* want;
    } cases[] = {
        {{{"host", "localhost:8320"}}, "pass"},
        {{{"host", "LOCALHOST."}}, "pass"},
        {{{"host", "192.168.1.20"}}, "pass"},
        {{{"host", "[::1]:8320"}}, "pass"},
        {{{"host", "myhost.lan"}}, "403"},
        {{}, "403"},
        {{{"host", "127.0.0.01"}}, "403"},
        {{{"host", "localhost"}, {"origin", "null"}}, "403"},
        {{{"host", "localhost"}, {"origin", "http://evil.example"}}, "403"},
        {{{"host", "localhost:8320"}, {"origin", "http://localhost:8320"}}, "pass"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(verdict(p, req("/", c.headers), peer), c.want) << testing::PrintToString(c.headers);
    // Both refusals carry 403, so the body is what tells the two rules apart. The second request
    // has a local Host so that it gets as far as the Origin rule.
    auto first = check_access(p, req("/", {{"host", "x.lan"}}), peer);
    EXPECT_EQ(first->body, "this server answers only localhost or an IP address in the Host header\n");
    auto second = check_access(p, req("/", {{"host", "localhost"}, {"origin", "null"}}), peer);
    EXPECT_EQ(second->body, "requests from other sites' pages are refused\n");
}

TEST(CheckAccess, TokenSet) {
    auto p = access_policy_new("s3cret", addr("0.0.0.0:8320"));
    auto remote = addr("192.168.1.7:4000");
    auto local = addr("127.0.0.1:4000");
    // The form in which a dual-stack IPv6 socket reports an IPv4 client; it must count as the same
    // loopback peer as 127.0.0.1.
    auto mapped = addr("[::ffff:127.0.0.1]:4000");
    // Without a token, a request passes when the peer is loopback and the Host is local; either
    // one alone gives 401. The token may come from the query or from several headers, and a wrong
    // x-corvane-token does not stop a right x-observer-token from being accepted. A foreign Origin
    // gives 403 even with the right token.
    struct Case {
        const char* target;
        Pairs headers;
        SocketAddr peer;
        const char* want;
    } cases[] = {
        {"/?token=s3cret", {{"host", "station.lan"}}, remote, "pass"},
        {"/?token=s3cre", {{"host", "station.lan"}}, remote, "401"},
        {"/?token=s3cret2", {{"host", "station.lan"}}, remote, "401"},
        {"/?token=x&token=s3cret", {{"host", "station.lan"}}, remote, "401"},  // only the first pair counts
        {"/?token=%20s3cret%20", {{"host", "station.lan"}}, remote, "pass"},   // candidates are trimmed
        {"/", {{"host", "station.lan"}, {"authorization", "Bearer s3cret   "}}, remote, "pass"},
        {"/", {{"host", "station.lan"}, {"authorization", "bearer s3cret"}}, remote, "401"},
        {"/", {{"host", "station.lan"}, {"x-corvane-token", "s3cret"}}, remote, "pass"},
        {"/", {{"host", "station.lan"}, {"x-observer-token", "s3cret"}}, remote, "pass"},
        {"/", {{"host", "station.lan"}, {"x-corvane-token", "bad"}, {"x-observer-token", "s3cret"}}, remote, "pass"},
        {"/", {{"host", "localhost:8320"}}, local, "pass"},
        {"/", {{"host", "localhost:8320"}}, mapped, "pass"},
        {"/", {{"host", "myhost.lan"}}, local, "401"},
        {"/", {{"host", "localhost:8320"}}, remote, "401"},
        {"/?token=s3cret", {{"host", "localhost"}, {"origin", "http://evil.example"}}, remote, "403"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(verdict(p, req(c.target, c.headers), c.peer), c.want)
            << c.target << " " << testing::PrintToString(c.headers);
    // A remote peer with no candidate token at all. HTTP requires a 401 to carry a
    // WWW-Authenticate challenge, hence the second header.
    auto refusal = check_access(p, req("/", {{"host", "x"}}), remote);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->body, "a token is needed: ?token=T, or the header Authorization: Bearer T\n");
    EXPECT_EQ(refusal->headers, (Pairs{{"Content-Type", "text/plain; charset=utf-8"}, {"WWW-Authenticate", "Bearer"}}));
}

TEST(CheckAccess, OpenServerWithoutToken) {
    // An empty token is stored as no token, so it yields an open policy and not one that an empty
    // candidate would match.
    auto p = access_policy_new("", addr("0.0.0.0:8320"));
    EXPECT_FALSE(p.token.has_value());
    EXPECT_FALSE(p.loopback);
    EXPECT_EQ(verdict(p, req("/", {{"host", "anything.example"}}), addr("10.1.1.1:1")), "pass");
    // The Host is not restricted on an open, non-loopback server, but an Origin that differs from
    // it is still refused.
    EXPECT_EQ(verdict(p, req("/", {{"host", "a"}, {"origin", "http://b"}}), addr("10.1.1.1:1")), "403");
    EXPECT_TRUE(access_policy_new(std::nullopt, addr("[::1]:1")).loopback);
    // A mapped loopback address does not count when it is the listening address, although it does
    // when it is the peer.
    EXPECT_FALSE(access_policy_new(std::nullopt, addr("[::ffff:127.0.0.1]:1")).loopback);
}

TEST(ConstantTimeEqual, Table) {
    EXPECT_TRUE(constant_time_equal("", ""));
    EXPECT_TRUE(constant_time_equal("abc", "abc"));
    EXPECT_FALSE(constant_time_equal("abc", "abd"));
    EXPECT_FALSE(constant_time_equal("abc", "ab"));
    EXPECT_FALSE(constant_time_equal("", "a"));
    // The explicit length keeps the NUL in the string; built from the bare literal, it would end
    // there and equal "a".
    EXPECT_FALSE(constant_time_equal(std::string("a\0", 2), "a"));  // a NUL pad is still a difference
}

TEST(DescribeExposure, Table) {
    // There are three outcomes: an error when a needed token is absent, success with an empty
    // optional when there is nothing to announce, and success with a notice. That is why the
    // notices below are read with two dereferences, one for the result and one for the optional.
    auto none = describe_exposure("demo status port", addr("127.0.0.1:8320"), std::nullopt, true);
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none->has_value());
    EXPECT_FALSE(describe_exposure("x", addr("[::1]:1"), std::nullopt, true)->has_value());
    auto refused = describe_exposure("demo status port", addr("0.0.0.0:8320"), std::nullopt, true);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(),
              "demo status port on 0.0.0.0:8320 (every interface) needs a token: set one, or bind it to 127.0.0.1");
    // An empty token is refused like a missing one. The address is printed in its short form: it
    // has two zero runs of equal length, and the first becomes `::`, giving 2001:db8::1:0:0:1.
    auto empty_token = describe_exposure("p", addr("[2001:db8:0:0:1:0:0:1]:80"), "", true);
    EXPECT_EQ(empty_token.error(),
              "p on [2001:db8::1:0:0:1]:80 (2001:db8::1:0:0:1) needs a token: set one, or bind it to 127.0.0.1");
    EXPECT_EQ(**describe_exposure("p", addr("192.168.1.2:8320"), "t", true),
              "p listens on 192.168.1.2 (port 8320): reachable from the network, every request from another machine "
              "needs the token");
    EXPECT_EQ(**describe_exposure("p", addr("[::]:9"), std::nullopt, false),
              "p listens on every interface (port 9): reachable from the network; read-only, no token");
}

}  // namespace
}  // namespace corvane::web
