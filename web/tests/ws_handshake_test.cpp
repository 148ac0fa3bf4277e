/*
 * Checks the server's half of the WebSocket opening handshake, from the hash and encoding up to
 * the complete answer. SHA-1 and base64 are tested first, then the accept key, then ws_accept on
 * whole requests. Those requests start from one valid header set, and small helpers change or drop
 * a single header, so each refusal has one cause. ws_accept returns either a ready HttpResponse
 * that refuses or the raw text of the 101 answer, and the tests tell the two apart by the
 * variant's alternative.
 */
#include "corvane/web/ws_handshake.hpp"

#include <gtest/gtest.h>

namespace corvane::web {
namespace {

TEST(Sha1Base64, KnownVectors) {
    // The digest is 20 raw bytes that may include zeros, so its length is passed explicitly.
    auto d = sha1("abc");
    EXPECT_EQ(base64_encode(std::string_view(reinterpret_cast<const char*>(d.data()), 20)),
              "qZk+NkcGgWq6PiVxeFDCbJzQ2J0=");
    // The inputs grow by one byte to cover each remainder modulo 3: "f" needs two padding signs,
    // "fo" one and "foo" none.
    std::pair<const char*, const char*> b64[] = {{"", ""},
                                                 {"f", "Zg=="},
                                                 {"fo", "Zm8="},
                                                 {"foo", "Zm9v"},
                                                 {"foob", "Zm9vYg=="},
                                                 {"fooba", "Zm9vYmE="},
                                                 {"foobar", "Zm9vYmFy"}};
    for (auto [in, out] : b64) EXPECT_EQ(base64_encode(in), out);
    // Bytes above 0x7f must not be sign-extended. ff fe fd splits into the six-bit values 63, 63,
    // 59 and 61, which are "//79".
    EXPECT_EQ(base64_encode("\xff\xfe\xfd"), "//79");
}

// Spaces and tabs around the key must not enter the hash, so both forms give the same answer.
TEST(WsAcceptKey, RfcExampleAndTrimmedKey) {
    EXPECT_EQ(ws_accept_key("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
    EXPECT_EQ(ws_accept_key("  dGhlIHNhbXBsZSBub25jZQ== \t"), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

HttpRequest request(const char* method, Pairs headers) {
    HttpRequest r;
    r.method = method;
    r.path = "/ws";
    r.headers = std::move(headers);
    return r;
}

Pairs good() {
    return {{"upgrade", "websocket"},
            {"connection", "Upgrade"},
            {"sec-websocket-version", "13"},
            {"sec-websocket-key", "dGhlIHNhbXBsZSBub25jZQ=="}};
}

// Replaces the value of a header that is already there; a name not in the list changes nothing, so
// this can't add one. The list is taken by value and the caller's copy stays as it was.
Pairs with(Pairs p, const std::string& name, const std::string& value) {
    for (auto& [k, v] : p)
        if (k == name) v = value;
    return p;
}

Pairs without(Pairs p, const std::string& name) {
    std::erase_if(p, [&](auto& kv) { return kv.first == name; });
    return p;
}

// The lowercase "get" row shows that the method is matched with its case. A missing key and an
// empty one get the same 400.
TEST(WsAccept, AnswersAndRefusals) {
    struct Case {
        const char* method;
        Pairs headers;
        int status;
        const char* body;
        Pairs extra;
    } cases[] = {
        {"POST", good(), 405, "a WebSocket starts with GET\n", {{"Allow", "GET"}}},
        {"get", good(), 405, "a WebSocket starts with GET\n", {{"Allow", "GET"}}},
        {"GET", with(good(), "upgrade", "h2c"), 426, "this is a WebSocket endpoint\n", {{"Upgrade", "websocket"}}},
        {"GET", without(good(), "connection"), 426, "this is a WebSocket endpoint\n", {{"Upgrade", "websocket"}}},
        {"GET",
         with(good(), "connection", "keep-alive"),
         426,
         "this is a WebSocket endpoint\n",
         {{"Upgrade", "websocket"}}},
        {"GET",
         with(good(), "sec-websocket-version", "8"),
         426,
         "WebSocket version 13 only\n",
         {{"Sec-WebSocket-Version", "13"}}},
        {"GET",
         without(good(), "sec-websocket-version"),
         426,
         "WebSocket version 13 only\n",
         {{"Sec-WebSocket-Version", "13"}}},
        {"GET", without(good(), "sec-websocket-key"), 400, "no Sec-WebSocket-Key\n", {}},
        {"GET", with(good(), "sec-websocket-key", ""), 400, "no Sec-WebSocket-Key\n", {}},
    };
    for (const auto& c : cases) {
        auto r = ws_accept(request(c.method, c.headers));
        ASSERT_TRUE(std::holds_alternative<HttpResponse>(r)) << c.body;
        const auto& resp = std::get<HttpResponse>(r);
        EXPECT_EQ(resp.status, c.status) << c.body;
        EXPECT_EQ(resp.body, c.body);
        // The type first, then the refusal's own headers.
        Pairs want{{"Content-Type", "text/plain; charset=utf-8"}};
        want.insert(want.end(), c.extra.begin(), c.extra.end());
        EXPECT_EQ(resp.headers, want) << c.body;
    }
    // Connection is a list of tokens, so "Upgrade" may stand after "keep-alive", and the upgrade
    // value is matched without regard to case.
    auto ok =
        ws_accept(request("GET", with(with(good(), "connection", "keep-alive, Upgrade"), "upgrade", "WebSocket")));
    ASSERT_TRUE(std::holds_alternative<std::string>(ok));
    EXPECT_EQ(std::get<std::string>(ok),
              "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n");
}

}  // namespace
}  // namespace corvane::web
