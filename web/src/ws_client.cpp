#include "corvane/web/ws_client.hpp"

#include <atomic>
#include <chrono>

#include <fmt/format.h>

#include "corvane/random.hpp"
#include "corvane/web/http_client.hpp"
#include "corvane/web/utf8_lossy.hpp"
#include "corvane/web/ws_handshake.hpp"

namespace corvane::web {

WsConnectError::WsConnectError(WsHttpRefusal r)
    : IoError(IoKind::Other, fmt::format("HTTP {}: {}", r.status, r.body)), refusal(std::move(r)) {}

uint32_t random_word() {
    uint32_t w = 0;
    if (random_bytes(&w, sizeof w).ok()) return w;
    // The random source failed (it does not on a working Linux): fall back to
    // the clock mixed with a process-wide counter, so keys at least differ.
    static std::atomic<uint32_t> counter{0x9e3779b9u};
    auto now = std::chrono::system_clock::now().time_since_epoch();
    auto nanos = now.count() < 0 ? 0 : std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() % 1000000000;
    return static_cast<uint32_t>(nanos) ^ counter.fetch_add(0x6d2b79f5u);
}

namespace {

WsMaskKey word_bytes(uint32_t w) {
    return {static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w >> 16),
            static_cast<uint8_t>(w >> 24)};
}

}  // namespace

IoStatus ws_send_masked(Socket& writer, uint8_t opcode, std::string_view payload, std::optional<Duration> limit) {
    std::string frame = encode_ws_frame(opcode, payload, word_bytes(random_word()));
    if (limit) return writer.write_all_within(frame, *limit);
    return writer.write_all(frame);
}

IoStatus ws_send_close_masked(Socket& writer, uint16_t code, std::optional<Duration> limit) {
    char payload[2] = {static_cast<char>(code >> 8), static_cast<char>(code)};
    return ws_send_masked(writer, ws_op::kClose, std::string_view(payload, 2), limit);
}

WsConnectResult ws_connect(const WebAddr& addr, std::string_view path, Duration timeout) {
    Socket sock = TRY(connect_with_timeout(addr, timeout));
    Duration handshake = timeout < kWsHandshakeMinTimeout ? kWsHandshakeMinTimeout : timeout;
    // The handshake keeps its deadline or does not start.
    TRY(sock.set_read_timeout(handshake));
    TRY(sock.set_write_timeout(handshake));

    std::string key_bytes;
    for (int i = 0; i < 4; ++i) {
        auto b = word_bytes(random_word());
        key_bytes.append(reinterpret_cast<const char*>(b.data()), 4);
    }
    std::string key = base64_encode(key_bytes);

    Socket writer = TRY(sock.try_clone());
    std::string request = fmt::format(
        "GET {} HTTP/1.1\r\nHost: {}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: {}\r\n"
        "Sec-WebSocket-Version: 13\r\n\r\n",
        path_with_token(addr, path), addr.authority, key);
    TRY(writer.write_all(request));

    auto reader = std::make_unique<BufReader>(std::make_unique<Socket>(std::move(sock)));
    const HttpResponse head = TRY(read_response_head(*reader));

    if (head.status == 101) {
        std::string want = ws_accept_key(key);
        for (const auto& [name, value] : head.headers) {
            if (name != "sec-websocket-accept" || value != want) continue;
            // Lifting a limit cannot fail on a connected socket; should the send
            // limit not take, a send still ends when the link does.
            (void)reader->socket()->set_read_timeout(std::nullopt);
            (void)writer.set_write_timeout(kWsClientSendTimeout);
            return WsClient{std::move(writer), std::move(reader), {}};
        }
        return WsConnectError(WsHttpRefusal{101, "bad Sec-WebSocket-Accept"});
    }
    std::string body;
    if (auto cl = response_header(head, "content-length")) {
        if (auto n = parse_content_length(*cl); n.ok()) {
            // Only what actually arrived: a short body is kept short rather
            // than padded with zeros.
            body.resize(static_cast<size_t>(std::min<uint64_t>(*n, kWsErrorBodyMax)));
            size_t got = 0;
            while (got < body.size()) {
                auto r = reader->read(body.data() + got, body.size() - got);
                if (!r.ok() || *r == 0) break;
                got += *r;
            }
            body.resize(got);
        }
    }
    return WsConnectError(WsHttpRefusal{head.status, utf8_lossy(body)});
}

}  // namespace corvane::web
