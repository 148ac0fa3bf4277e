/*
 * Runs ws_connect against one-shot servers with scripted answers and against the built-in server
 * with an echo handler. A scripted upgrade is made from the request just received, because the
 * accept value depends on the key the client sent. The tests tell two kinds of failure apart:
 * http() when a response was read but is no valid upgrade, and io() when the connection failed,
 * the answer was not HTTP or the time ran out. The tests with the built-in server cover masked
 * frames and the limit on clients.
 */
#include "corvane/web/ws_client.hpp"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "corvane/web/server.hpp"
#include "corvane/web/ws_handshake.hpp"
#include "test_support.hpp"

namespace corvane::web {
namespace {

using namespace std::chrono_literals;
using testing::OneShotServer;

WebAddr at(const std::string& authority, std::optional<std::string> token = std::nullopt) {
    return WebAddr{authority, std::move(token)};
}

// The header name with its colon and space is 19 characters long, and the key behind it is 24. The
// head must contain the header.
std::string key_of(const std::string& head) {
    auto p = head.find("Sec-WebSocket-Key: ");
    return head.substr(p + 19, 24);
}

// The extra lines go in front of the matching accept header, so a test can place a wrong one
// before it. Each must end with CR LF.
std::string accept_for(const std::string& head, const std::string& extra = "") {
    return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n" + extra +
           "Sec-WebSocket-Accept: " + ws_accept_key(key_of(head)) + "\r\n\r\n";
}

TEST(WsConnect, RequestBytesAndKey) {
    OneShotServer srv([](const std::string& h) { return accept_for(h); }, true);
    auto c = ws_connect(at(srv.authority(), "t k"), "/ws", 20s);
    ASSERT_TRUE(c.ok()) << c.error();
    // The key is not known in advance, so it is taken from the request and put into the expected
    // text, and its form is checked on its own. Sixteen bytes in base64 are five full groups, 20
    // characters, then two characters and "==", which makes 24. The space in the token arrives as
    // %20.
    std::string req = srv.request();
    std::string key = key_of(req);
    EXPECT_EQ(req, "GET /ws?token=t%20k HTTP/1.1\r\nHost: " + srv.authority() +
                       "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key +
                       "\r\nSec-WebSocket-Version: 13\r\n\r\n");
    EXPECT_EQ(key.size(), 24u);
    EXPECT_EQ(key.substr(22), "==");
}

TEST(WsConnect, AnyOfSeveralAcceptHeadersMayMatchAndFollowingFramesAreKept) {
    OneShotServer srv(
        [](const std::string& h) {
            // Head and frame leave as one string, so the client may receive both in one read. What
            // follows the blank line must be kept for the first read(), or the message is lost.
            return accept_for(h, "Sec-WebSocket-Accept: wrong\r\n") + encode_ws_frame(ws_op::kText, "first");
        },
        true);
    auto c = ws_connect(at(srv.authority()), "/ws", 20s);
    ASSERT_TRUE(c.ok()) << c.error();
    auto m = c->read();
    ASSERT_TRUE(m.ok()) << m.error();
    EXPECT_EQ(m->data, "first");
}

// Status 101 alone does not make a connection. The failure keeps that status, and its body is the
// client's own text, as the server sent none.
TEST(WsConnect, WrongAcceptIsAnHttpError) {
    OneShotServer srv([](const std::string&) {
        return std::string("HTTP/1.1 101 Switching Protocols\r\nSec-WebSocket-Accept: nope\r\n\r\n");
    });
    auto c = ws_connect(at(srv.authority()), "/ws", 20s);
    ASSERT_FALSE(c.ok());
    ASSERT_TRUE(c.failure().http());
    EXPECT_EQ(c.failure().http()->status, 101);
    EXPECT_EQ(c.failure().http()->body, "bad Sec-WebSocket-Accept");
}

// The body is taken by its Content-Length: 10000 bytes are cut to 4096, "+13" counts as 13, and 20
// announced with five sent gives those five. With an unreadable or missing length it stays empty.
TEST(WsConnect, RefusalBodiesAreCappedAndNeverPadded) {
    // In the last case the byte ff is not valid UTF-8 and becomes the three-byte replacement
    // character. The expected text is split there because A and B are hex digits and would be
    // drawn into the escape.
    struct Case {
        std::string answer;
        uint16_t status;
        std::string body;
    } cases[] = {
        {"HTTP/1.1 401 Unauthorized\r\nContent-Length: 10000\r\n\r\n" + std::string(10000, 'u'), 401,
         std::string(4096, 'u')},
        {"HTTP/1.1 403 Forbidden\r\nContent-Length: +13\r\n\r\n  bad origin\n", 403, "  bad origin\n"},
        {"HTTP/1.1 403 Forbidden\r\nContent-Length: 20\r\n\r\nshort", 403, "short"},
        {"HTTP/1.1 404 Not Found\r\nContent-Length: x\r\n\r\nignored", 404, ""},
        {"HTTP/1.1 404 Not Found\r\n\r\nno length", 404, ""},
        {"HTTP/1.1 400 Bad Request\r\nContent-Length: 3\r\n\r\n\xff\x41\x42", 400,
         "\xEF\xBF\xBD"
         "AB"},
    };
    for (const auto& c : cases) {
        OneShotServer srv([&](const std::string&) { return c.answer; });
        auto r = ws_connect(at(srv.authority()), "/ws", 20s);
        ASSERT_FALSE(r.ok());
        ASSERT_TRUE(r.failure().http()) << r.error();
        EXPECT_EQ(r.failure().http()->status, c.status);
        EXPECT_EQ(r.failure().http()->body, c.body);
    }
}

TEST(WsConnect, IoFailuresKeepTheirKind) {
    // The listener lives only inside the block. Its port is then known but closed, so connecting
    // is refused at once; 111 is ECONNREFUSED on Linux.
    SocketAddr closed;
    {
        auto l = testing::local_listener();
        closed = *l.local_addr();
    }
    auto refused = ws_connect(at(closed.to_string()), "/ws", 20s);
    ASSERT_FALSE(refused.ok());
    ASSERT_TRUE(refused.failure().io());
    EXPECT_EQ(refused.failure().io()->kind, IoKind::ConnectionRefused);
    EXPECT_EQ(refused.error(), "Connection refused (os error 111)");

    OneShotServer garbage([](const std::string&) { return std::string("SSH-2.0-OpenSSH\r\n"); });
    auto bad = ws_connect(at(garbage.authority()), "/ws", 20s);
    ASSERT_FALSE(bad.ok());
    ASSERT_TRUE(bad.failure().io());
    EXPECT_EQ(bad.failure().io()->kind, IoKind::InvalidData);
    EXPECT_EQ(bad.error(), "not an HTTP response");
}

TEST(WsConnect, SilentServerTimesOutTheHandshakeAfterAtLeastTwoSeconds) {
    auto l = testing::local_listener();  // accepts (in the kernel) but never answers
    auto t0 = std::chrono::steady_clock::now();
    // Asks for 100 ms, but the handshake waits at least two seconds. The lower bound leaves 100 ms
    // for timer error, the upper one allows for a slow machine.
    auto r = ws_connect(at(l.local_addr()->to_string()), "/ws", 100ms);
    auto took = std::chrono::steady_clock::now() - t0;
    ASSERT_FALSE(r.ok());
    ASSERT_TRUE(r.failure().io());
    EXPECT_EQ(r.failure().io()->kind, IoKind::WouldBlock);
    EXPECT_GE(took, 1900ms);
    EXPECT_LT(took, 5s);
}

TEST(WsConnect, MasksDifferPerFrameAndServerRulesAccept) {
    // Our own server reads with the server rules: every frame must be masked.
    auto s = server_start(testing::local_listener(), "corvane-test", 4, testing::serve_ws_echo);
    ASSERT_TRUE(s.ok());
    auto c = ws_connect(at(s->local_addr().to_string()), "/ws", 20s);
    ASSERT_TRUE(c.ok()) << c.error();
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(ws_send_masked(*c, ws_op::kText, "m" + std::to_string(i)).ok());
        auto m = c->read();
        ASSERT_TRUE(m.ok()) << m.error();
        EXPECT_EQ(m->data, "m" + std::to_string(i));
    }
    // Among 64 random 32-bit words there are 2016 pairs, so even one repeat has a chance of about
    // one in two million. The bound still tolerates three.
    std::set<uint32_t> words;
    for (int i = 0; i < 64; ++i) words.insert(random_word());
    EXPECT_GT(words.size(), 60u);
}

}  // namespace
}  // namespace corvane::web

namespace corvane::web {
namespace {

TEST(WsConnect, SixtyFifthWebSocketClientGets503UntilOneLeaves) {
    auto s = server_start(testing::local_listener(), "corvane-test", 64, testing::serve_ws_echo);
    ASSERT_TRUE(s.ok());
    WebAddr addr{s->local_addr().to_string(), std::nullopt};
    std::vector<WsClient> clients;
    // Handshakes given 20 s: 64 at once are slow under a sanitizer.
    for (int i = 0; i < 64; ++i) {
        auto c = ws_connect(addr, "/ws", 20s);
        ASSERT_TRUE(c.ok()) << i << ": " << c.error();
        // The vector keeps each connection open. A client left to end with its loop pass would
        // give its slot back, and the next connect would not be refused.
        clients.push_back(std::move(c).value());
    }
    auto refused = ws_connect(addr, "/ws", 20s);
    ASSERT_FALSE(refused.ok());
    ASSERT_TRUE(refused.failure().http()) << refused.error();
    EXPECT_EQ(refused.failure().http()->status, 503);
    EXPECT_EQ(refused.failure().http()->body, "too many connections\n");

    // A client that simply goes away (no close frame) frees its slot.
    clients.erase(clients.begin());
    bool served = false;
    // The server notices the closed connection on a thread of its own, a little later, so a first
    // refusal is no failure yet. The pauses add up to at most a second.
    for (int i = 0; i < 100 && !served; ++i) {
        auto again = ws_connect(addr, "/ws", 20s);
        served = again.ok();
        if (!served) std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(served);
}

}  // namespace
}  // namespace corvane::web
