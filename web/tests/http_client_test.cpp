/*
 * Checks how the client reads HTTP answers and sends JSON posts. The parsing tests need no
 * network: bytes held in memory go through a StringReader and a BufReader into read_response_head
 * or http_read_response. The later tests use real local sockets, with either the project's own
 * server or a OneShotServer at the other end. Calls hand back a result that holds a value or an
 * error with its kind, so ok() is asserted before the value is touched.
 */
#include "corvane/web/http_client.hpp"

#include <gtest/gtest.h>

#include "corvane/web/server.hpp"
#include "test_support.hpp"

namespace corvane::web {
namespace {

using namespace std::chrono_literals;
using testing::OneShotServer;

// `chunk` limits how many bytes one read delivers, and SIZE_MAX hands over everything at once. The
// reader is local, so whatever follows the head is dropped with it.
IoResult<HttpResponse> head_of(std::string bytes, size_t chunk = SIZE_MAX) {
    BufReader r(std::make_unique<StringReader>(std::move(bytes), chunk));
    return read_response_head(r);
}

// Each case runs whole and in pieces of three bytes, so a line ending or a status split between
// two reads must not change the result. The status may carry a plus sign and go up to 65535, and
// it needs a space after it: "HTTP/1.1 200" alone is refused.
TEST(ReadResponseHead, Table) {
    struct Case {
        std::string bytes;
        int status;  // -1: "not an HTTP response"
    } cases[] = {
        {"HTTP/1.1 200 OK\r\n\r\n", 200},
        {"HTTP/1.0 404 Not Found\r\nA: b\r\n\r\n", 404},
        {"HTTP/1.1 +204 No\r\n\r\n", 204},
        {"HTTP/1.1 65535 x\r\n\n", 65535},
        {"HTTP/1.1 65536 x\r\n\r\n", -1},
        {"HTTP/1.1 200\r\n\r\n", -1},
        {"HTTP/1.1 2x0 OK\r\n\r\n", -1},
        {"HTTP/2 200 OK\r\n\r\n", -1},
        {"http/1.1 200 OK\r\n\r\n", -1},
        {"HTTP/1.1 200 OK\r\nA: b\r\n", -1},  // ends inside the head
        {"", -1},
        {"HTTP/1.1 200 \xff\r\n\r\n", -1},
        {"HTTP/1.1 200 OK\r\nX: " + std::string(70000, 'x') + "\r\n\r\n", -1},  // over the head cap
    };
    for (const auto& c : cases) {
        for (size_t chunk : {SIZE_MAX, size_t{3}}) {
            auto h = head_of(c.bytes, chunk);
            if (c.status < 0) {
                // Only the first 40 bytes are printed, because one case carries a header of 70000
                // bytes.
                ASSERT_FALSE(h.ok()) << c.bytes.substr(0, 40);
                EXPECT_EQ(h.error(), "not an HTTP response");
                EXPECT_EQ(h.kind(), IoKind::InvalidData);
            } else {
                ASSERT_TRUE(h.ok()) << c.bytes << h.error();
                EXPECT_EQ(h->status, c.status);
            }
        }
    }
    // Names are lower-cased and values trimmed, even with a space before the colon. The line
    // without a colon is skipped, and repeated names stay as separate pairs in their order, so a
    // lookup of "x-a" gives the first, "1".
    auto h = head_of("HTTP/1.1 200 OK\r\nContent-Type :  text/plain  \r\nno colon\r\nX-A: 1\r\nx-a: 2\r\n\r\nbody");
    ASSERT_TRUE(h.ok());
    Pairs want{{"content-type", "text/plain"}, {"x-a", "1"}, {"x-a", "2"}};
    EXPECT_EQ(h->headers, want);
    EXPECT_EQ(response_header(*h, "x-a"), "1");
}

// The pure parser: the same rules without a reader.
TEST(ParseResponseHead, Table) {
    struct Case {
        std::string_view head;
        int status;  // -1: "not an HTTP response"
        Pairs headers;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\n\r\n", 200, {}},
        {"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nno colon\r\n\r\n", 101, {{"upgrade", "websocket"}}},
        {"HTTP/1.0 404 x\nA:b\n", 404, {{"a", "b"}}},                    // bare LF, no empty line
        {"HTTP/1.1 200 OK\r\nA: 1\r\n\r\nB: 2\r\n", 200, {{"a", "1"}}},  // nothing after the empty line
        {"HTTP/1.1 200\r\n\r\n", -1, {}},
        {"HTTP/1.1 65536 x\r\n\r\n", -1, {}},
        {"HTTP/2 200 OK\r\n\r\n", -1, {}},
        {"HTTP/1.1 200 OK\r\nA: \xff\r\n\r\n", -1, {}},
        {"", -1, {}},
    };
    for (const auto& c : cases) {
        auto h = parse_response_head(c.head);
        if (c.status < 0) {
            ASSERT_FALSE(h.ok()) << c.head;
            EXPECT_EQ(h.error(), "not an HTTP response");
        } else {
            ASSERT_TRUE(h.ok()) << c.head << h.error();
            EXPECT_EQ(h->status, c.status) << c.head;
            EXPECT_EQ(h->headers, c.headers) << c.head;
        }
    }
}

// A head of exactly kMaxResponseHead bytes is read; one byte more is not.
TEST(ReadResponseHead, CapCrossedByOne) {
    // The start is 20 bytes and the end 4, so a filler of kMaxResponseHead - 24 bytes lands
    // exactly on the cap.
    const std::string start = "HTTP/1.1 200 OK\r\nX: ";
    const std::string end = "\r\n\r\n";
    const std::string at_cap = start + std::string(kMaxResponseHead - start.size() - end.size(), 'x') + end;
    ASSERT_EQ(at_cap.size(), kMaxResponseHead);
    auto fits = head_of(at_cap);
    ASSERT_TRUE(fits.ok()) << fits.error();
    EXPECT_EQ(fits->headers.front().second, std::string(kMaxResponseHead - start.size() - end.size(), 'x'));
    const std::string over = start + std::string(kMaxResponseHead - start.size() - end.size() + 1, 'x') + end;
    auto h = head_of(over);
    ASSERT_FALSE(h.ok());
    EXPECT_EQ(h.error(), "not an HTTP response");
}

// A body of exactly kMaxResponseBody bytes is read, by its length or to the
// end of the stream; one byte more is refused with the limit's message.
TEST(HttpReadResponse, BodyCapCrossedByOne) {
    const std::string body(kMaxResponseBody, 'b');
    auto read = [](std::string bytes) {
        BufReader r(std::make_unique<StringReader>(std::move(bytes)));
        return http_read_response(r);
    };
    auto by_length = read("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kMaxResponseBody) + "\r\n\r\n" + body);
    ASSERT_TRUE(by_length.ok()) << by_length.error();
    // Compared inside EXPECT_TRUE so that a mismatch does not print two bodies of 64 MiB.
    EXPECT_TRUE(by_length->body == body);
    auto to_end = read("HTTP/1.1 200 OK\r\n\r\n" + body);
    ASSERT_TRUE(to_end.ok()) << to_end.error();
    EXPECT_TRUE(to_end->body == body);

    // The two refusals differ in what is known. An announced length can be named in full, while a
    // body that runs to the end of the stream is only known to be longer than the limit.
    auto long_by_length =
        read("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kMaxResponseBody + 1) + "\r\n\r\n" + body + "b");
    ASSERT_FALSE(long_by_length.ok());
    EXPECT_EQ(long_by_length.error(), "the answer's body of 67108865 bytes is over the limit of 67108864");
    auto long_to_end = read("HTTP/1.1 200 OK\r\n\r\n" + body + "b");
    ASSERT_FALSE(long_to_end.ok());
    EXPECT_EQ(long_to_end.error(), "the answer is longer than 67108864 bytes");
}

// A usable Content-Length cuts the body, so "abcdef" with length 3 gives "abc". A length of -1, or
// one too big for 64 bits, counts as no length and the body runs to the end of the stream. The
// largest 64-bit value still parses, so it meets the cap instead.
TEST(HttpReadResponse, BodyForms) {
    struct Case {
        std::string bytes;
        bool ok;
        std::string body;  // or the error
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabcdef", true, "abc"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\nabc", true, ""},
        {"HTTP/1.1 200 OK\r\n\r\nuntil the end", true, "until the end"},
        {"HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\nall", true, "all"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\nall", true, "all"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nshort", false, "the answer ended early (5 of 10 bytes)"},
        // Announced beyond the cap: refused at once, nothing reserved for it.
        {"HTTP/1.1 200 OK\r\nContent-Length: 18446744073709551615\r\n\r\nx", false,
         "the answer's body of 18446744073709551615 bytes is over the limit of 67108864"},
    };
    for (const auto& c : cases) {
        // Four bytes per read makes most bodies arrive in several pieces.
        BufReader r(std::make_unique<StringReader>(c.bytes, 4));
        auto resp = http_read_response(r);
        EXPECT_EQ(resp.ok(), c.ok) << c.bytes;
        if (resp.ok()) {
            EXPECT_EQ(resp->body, c.body);
        } else {
            EXPECT_EQ(resp.error(), c.body);
        }
    }
}

// The address carries a query of its own, which must survive being joined with the request path:
// token=t%2B1 arrives and is decoded to t+1. The handler puts what it saw into its answer, so one
// comparison covers both directions.
TEST(HttpPostJson, AgainstOurServer) {
    auto s = server_start(testing::local_listener(), "corvane-test", 4, [](const HttpRequest& r, HttpConnection c) {
        std::string seen = r.method + " " + r.path + " token=" + std::string(query_value(r, "token").value_or("")) +
                           " type=" + std::string(request_header(r, "content-type").value_or("")) + " " + r.body;
        respond(c, r, response_new(201, "application/json", seen));
    });
    ASSERT_TRUE(s.ok());
    auto r =
        http_post_json("http://" + s->local_addr().to_string() + "/?token=t%2B1", "/api/recordings", R"({"a":1})", 2s);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->first, 201);
    EXPECT_EQ(r->second, R"(POST /api/recordings token=t+1 type=application/json {"a":1})");
}

// An address without a scheme is accepted, and a 404 is still a successful call: the status is
// returned for the caller to judge. The answer has no length, so its body ends when the connection
// closes.
TEST(HttpPostJson, ExactRequestBytes) {
    OneShotServer srv([](const std::string&) { return std::string("HTTP/1.1 404 Not Found\r\n\r\nnope"); });
    auto r = http_post_json(srv.authority(), "/api/x?y=1", "[]", 2s);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->first, 404);
    EXPECT_EQ(r->second, "nope");
    EXPECT_EQ(srv.request(),
              "POST /api/x?y=1 HTTP/1.1\r\nHost: " + srv.authority() +
                  "\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n[]");
}

TEST(HttpPostJson, Errors) {
    auto bad = http_post_json("   ", "/api/x", "{}", 2s);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.kind(), IoKind::InvalidInput);
    EXPECT_EQ(bad.error(), "no address");
    auto https = http_post_json("https://127.0.0.1:1/", "/api/x", "{}", 2s);
    ASSERT_FALSE(https.ok());
    EXPECT_EQ(https.kind(), IoKind::InvalidInput);
    auto zero = http_post_json("127.0.0.1:1", "/api/x", "{}", 0s);
    ASSERT_FALSE(zero.ok());
    // This peer sends no answer, so the call has to end by its own timeout. The 300 ms show up as
    // "0.3 s" in the message, and the bound of 3 s leaves room for a slow machine.
    OneShotServer silent([](const std::string&) { return std::string(); }, true);
    auto t0 = std::chrono::steady_clock::now();
    auto slow = http_post_json(silent.authority(), "/api/x", "{}", 300ms);
    ASSERT_FALSE(slow.ok());
    EXPECT_EQ(slow.kind(), IoKind::WouldBlock);
    EXPECT_EQ(slow.error(), silent.authority() + ": no answer within 0.3 s");
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);
}

TEST(ConnectWithTimeout, Errors) {
    // 99999 is above 65535, the highest port, so this is bad input and not a failed connection.
    auto bad_port = connect_with_timeout(WebAddr{"127.0.0.1:99999", {}}, 1s);
    ASSERT_FALSE(bad_port.ok());
    EXPECT_EQ(bad_port.kind(), IoKind::InvalidInput);
    // The .invalid domain is reserved and does not resolve. The text of the error depends on the
    // system's resolver, so it only has to be non-empty.
    auto unknown = connect_with_timeout(WebAddr{"no-such-host.invalid:80", {}}, 1s);
    ASSERT_FALSE(unknown.ok());
    EXPECT_FALSE(unknown.error().empty());
    auto v6 = testing::local_listener();
    // Nothing accepts these connections. The kernel completes them from the listen queue, which is
    // enough for the connect to succeed.
    auto ok = connect_with_timeout(WebAddr{v6.local_addr()->to_string(), {}}, 1s);
    EXPECT_TRUE(ok.ok()) << ok.error();
    // Port 0 lets the kernel pick a free port, which local_addr() then reports.
    auto l6 = TcpListener::bind(*SocketAddr::parse("[::1]:0"));
    ASSERT_TRUE(l6.ok()) << l6.error();
    auto six = connect_with_timeout(WebAddr{l6->local_addr()->to_string(), {}}, 1s);
    EXPECT_TRUE(six.ok()) << six.error();
    auto name = connect_with_timeout(WebAddr{"localhost:" + std::to_string(v6.local_addr()->port()), {}}, 1s);
    EXPECT_TRUE(name.ok()) << name.error();
}

}  // namespace
}  // namespace corvane::web
