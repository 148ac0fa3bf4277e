// The WebSocket client: the opening handshake against a web address, masked
// sends with a fresh key for every frame, and reading with the client rules.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "corvane/base/result.hpp"
#include "corvane/io_error.hpp"
#include "corvane/socket.hpp"
#include "corvane/web/buf_reader.hpp"
#include "corvane/web/web_addr.hpp"
#include "corvane/web/ws_frame.hpp"

namespace corvane::web {

// The handshake's read time-out is never below this.
inline constexpr Duration kWsHandshakeMinTimeout = std::chrono::seconds(2);
// The longest error body read from a refused handshake.
inline constexpr size_t kWsErrorBodyMax = 4096;
// Each write on an open client waits at most this long for room, so a peer
// that stops reading cannot hold a sender (and the lock it holds) for ever.
inline constexpr Duration kWsClientSendTimeout = std::chrono::seconds(20);

struct WsClient {
    Socket writer;                      // a second descriptor of the socket, for frames out
    std::unique_ptr<BufReader> reader;  // may already hold bytes that followed the 101
    WsReaderState state;

    // The next message, with the client rules (frames unmasked, 64 MiB at most).
    IoResult<WsMessage> read() { return read_ws_message(*reader, state, kWsClientSide); }
};

// Why a connect failed: an I/O failure, or the server's HTTP answer.
struct WsHttpRefusal {
    uint16_t status;
    std::string body;  // at most 4096 bytes of it, as text
};
// The error of a connect: an I/O failure (its kind and text), or the
// server's HTTP answer, whose text is "HTTP {status}: {body}".
struct WsConnectError : IoError {
    std::optional<WsHttpRefusal> refusal;

    WsConnectError(IoError e) : IoError(std::move(e)) {}
    WsConnectError(Error e) : IoError(std::move(e)) {}
    WsConnectError(WsHttpRefusal r);
    // The I/O failure, or nothing when the server answered.
    const IoError* io() const { return refusal ? nullptr : this; }
    const WsHttpRefusal* http() const { return refusal ? &*refusal : nullptr; }
};

using WsConnectResult = Result<WsClient, WsConnectError>;

// Connects, sends the upgrade for `path` (with the address's token), and
// checks Sec-WebSocket-Accept. After the handshake reads wait without limit.
WsConnectResult ws_connect(const WebAddr& addr, std::string_view path, Duration timeout);

// 32 random bits for keys and masks, from the system's random source.
uint32_t random_word();

// One masked frame with FIN set, written whole: within `limit` for the whole
// frame when one is given, else each write within the socket's send time-out.
IoStatus ws_send_masked(Socket& writer, uint8_t opcode, std::string_view payload,
                        std::optional<Duration> limit = std::nullopt);
IoStatus ws_send_close_masked(Socket& writer, uint16_t code, std::optional<Duration> limit = std::nullopt);
inline IoStatus ws_send_masked(WsClient& c, uint8_t opcode, std::string_view payload) {
    return ws_send_masked(c.writer, opcode, payload);
}
inline IoStatus ws_send_close_masked(WsClient& c, uint16_t code) { return ws_send_close_masked(c.writer, code); }

}  // namespace corvane::web
