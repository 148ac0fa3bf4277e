#include "corvane/web/ws_handshake.hpp"

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include "corvane/base/text.hpp"

namespace corvane::web {

namespace {

// OpenSSL is set up once, without its exit-time clean-up: that clean-up frees
// the library's tables while connection threads, which are never joined, may
// still be in a handshake. What the library holds goes with the process.
void openssl_ready() {
    static const bool ready = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;
    (void)ready;  // a failed set-up leaves SHA1 to set the library up itself
}

}  // namespace

std::array<uint8_t, 20> sha1(std::string_view bytes) {
    openssl_ready();
    std::array<uint8_t, 20> out{};
    SHA1(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out.data());
    // The digest leaves per-thread state behind (the error queue), freed only
    // when the thread ends; connection and worker threads are pooled and may
    // live until the process ends, so it is given back at once.
    OPENSSL_thread_stop();
    return out;
}

std::string base64_encode(std::string_view in) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((in.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= in.size(); i += 3) {
        uint32_t v = (uint32_t(uint8_t(in[i])) << 16) | (uint32_t(uint8_t(in[i + 1])) << 8) | uint8_t(in[i + 2]);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    size_t rest = in.size() - i;
    if (rest == 1) {
        uint32_t v = uint32_t(uint8_t(in[i])) << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        uint32_t v = (uint32_t(uint8_t(in[i])) << 16) | (uint32_t(uint8_t(in[i + 1])) << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

std::string ws_accept_key(std::string_view key) {
    std::string joined(text::trim(key));
    joined += "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    auto digest = sha1(joined);
    return base64_encode(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

bool is_ws_upgrade(const HttpRequest& req) {
    auto upgrade = request_header(req, "upgrade");
    if (!upgrade || text::ascii_lower(*upgrade) != "websocket") return false;
    auto connection = request_header(req, "connection");
    if (!connection) return false;
    std::string lower = text::ascii_lower(*connection);
    std::string_view rest = lower;
    for (;;) {
        size_t comma = rest.find(',');
        if (text::trim(rest.substr(0, comma)) == "upgrade") return true;
        if (comma == std::string_view::npos) return false;
        rest.remove_prefix(comma + 1);
    }
}

std::variant<std::string, HttpResponse> ws_accept(const HttpRequest& req) {
    if (req.method != "GET")
        return response_with_header(text_response(405, "a WebSocket starts with GET\n"), "Allow", "GET");
    if (!is_ws_upgrade(req))
        return response_with_header(text_response(426, "this is a WebSocket endpoint\n"), "Upgrade", "websocket");
    auto version = request_header(req, "sec-websocket-version");
    if (!version || *version != "13")
        return response_with_header(text_response(426, "WebSocket version 13 only\n"), "Sec-WebSocket-Version", "13");
    auto key = request_header(req, "sec-websocket-key");
    if (!key || key->empty()) return text_response(400, "no Sec-WebSocket-Key\n");
    return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
           ws_accept_key(*key) + "\r\n\r\n";
}

}  // namespace corvane::web
