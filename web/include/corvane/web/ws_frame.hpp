// WebSocket frames (RFC 6455, section 5): one encoder and one reader for both
// sides; only the side's rules differ (who masks, how large a message may be).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "corvane/io_error.hpp"
#include "corvane/web/buf_reader.hpp"

namespace corvane::web {

namespace ws_op {
inline constexpr uint8_t kContinuation = 0;
inline constexpr uint8_t kText = 1;
inline constexpr uint8_t kBinary = 2;
inline constexpr uint8_t kClose = 8;
inline constexpr uint8_t kPing = 9;
inline constexpr uint8_t kPong = 10;
}  // namespace ws_op

struct WsSide {
    bool expect_masked;    // frames from the peer must be masked
    uint64_t max_message;  // largest frame payload and largest assembled message
    // Once a frame's first byte has come, the rest of it must come within this
    // (over a socket; zero: no limit), so that a peer announcing a large frame
    // and sending a few bytes cannot hold its connection for ever.
    Duration frame_limit{0};
};
// Rules for reading what clients send to our server, and what servers send to our client.
inline constexpr WsSide kWsServerSide{true, 1048576, std::chrono::seconds(15)};
inline constexpr WsSide kWsClientSide{false, 67108864};

enum class WsKind { Text, Binary, Ping, Pong, Close };

struct WsMessage {
    WsKind kind;
    std::string data;              // text, bytes, or the ping/pong payload
    std::optional<uint16_t> code;  // Close: the status code when one was sent
};

// The message being assembled from fragments, kept between reads.
struct WsReaderState {
    bool assembling = false;
    WsKind kind = WsKind::Text;
    std::string data;
};

using WsMaskKey = std::array<uint8_t, 4>;

// One frame with FIN set; masked when a key is given.
std::string encode_ws_frame(uint8_t opcode, std::string_view payload, std::optional<WsMaskKey> key = std::nullopt);

// Reads frames until one message is whole; control frames between fragments
// come back at once. A payload buffer grows as its bytes come, never ahead of
// them from the announced length. Protocol errors are "invalid data" with texts such as
// "message too large"; after any error the connection is not usable.
IoResult<WsMessage> read_ws_message(BufReader& reader, WsReaderState& state, const WsSide& side);

}  // namespace corvane::web
