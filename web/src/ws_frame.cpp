/*
 * Writes and reads WebSocket frames. encode_ws_frame builds one complete, unfragmented frame,
 * masked if a key is given. read_ws_message reads frames until it can return a message, gathering
 * fragments in the caller's WsReaderState, so the same state must be passed for the whole life of
 * a connection. After an error the reader may stand in the middle of a frame, so reading cannot
 * resume on that connection.
 */
#include "corvane/web/ws_frame.hpp"

#include <algorithm>

#include "corvane/base/text.hpp"

namespace corvane::web {
namespace {

IoError protocol_error(const char* text) { return io_error(IoKind::InvalidData, text); }

// The payload is read in steps of this many bytes, so that what is held is
// what has come (plus the string's growth), not what the header announced.
constexpr size_t kPayloadStep = 65536;

// Puts the frame deadline on the reader's socket for as long as one frame is
// being read and gives the socket its earlier deadline back afterwards.
class FrameDeadline {
public:
    // A limit of zero or less, or a reader without a socket, leaves socket_ null and turns the
    // guard off.
    FrameDeadline(BufReader& reader, Duration limit) : socket_(limit > Duration::zero() ? reader.socket() : nullptr) {
        if (!socket_) return;
        before_ = socket_->read_deadline();
        Deadline end = std::chrono::steady_clock::now() + limit;
        // The earlier deadline wins, so a frame can shorten the time the connection already had
        // but not extend it.
        socket_->set_read_deadline(before_ && *before_ < end ? *before_ : end);
    }
    ~FrameDeadline() {
        // Runs on error returns and on the jump to the next fragment too, so the wait between
        // frames does not inherit this frame's deadline.
        if (socket_) socket_->set_read_deadline(before_);
    }
    // A copy would restore the deadline a second time, possibly in the middle of a later frame.
    FrameDeadline(const FrameDeadline&) = delete;
    FrameDeadline& operator=(const FrameDeadline&) = delete;

private:
    Socket* socket_;
    std::optional<Deadline> before_;
};

IoStatus read_payload(BufReader& reader, uint64_t len, std::string& payload) {
    payload.clear();
    while (payload.size() < len) {
        size_t have = payload.size();
        size_t step = static_cast<size_t>(std::min<uint64_t>(len - have, kPayloadStep));
        // A payload of 150000 bytes grows in steps of 65536, 65536 and 18928, each filled before
        // the next is allocated.
        payload.resize(have + step);
        TRY(reader.read_exact(payload.data() + have, step));
    }
    return {};
}

}  // namespace

std::string encode_ws_frame(uint8_t opcode, std::string_view payload, std::optional<WsMaskKey> key) {
    std::string out;
    // 14 is the largest header: 2 bytes, 8 of extended length and 4 of mask key.
    out.reserve(payload.size() + 14);
    out.push_back(static_cast<char>(0x80 | (opcode & 0x0f)));
    uint8_t mask_bit = key ? 0x80 : 0;
    uint64_t len = payload.size();
    // Lengths up to 125 fit in the second byte; 126 and 127 there announce a 2-byte or 8-byte
    // big-endian length. A payload of 300 is written as 126, 0x01, 0x2C.
    if (len <= 125) {
        out.push_back(static_cast<char>(mask_bit | len));
    } else if (len <= 65535) {
        out.push_back(static_cast<char>(mask_bit | 126));
        out.push_back(static_cast<char>(len >> 8));
        out.push_back(static_cast<char>(len));
    } else {
        out.push_back(static_cast<char>(mask_bit | 127));
        for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<char>(len >> shift));
    }
    if (!key) {
        out.append(payload);
        return out;
    }
    for (uint8_t b : *key) out.push_back(static_cast<char>(b));
    size_t start = out.size();
    out.append(payload);
    // Masking is an XOR with the key repeated every four bytes, so the reader undoes it with the
    // same operation.
    for (size_t i = 0; i < payload.size(); ++i) out[start + i] = static_cast<char>(out[start + i] ^ (*key)[i & 3]);
    return out;
}

IoResult<WsMessage> read_ws_message(BufReader& reader, WsReaderState& state, const WsSide& side) {
    for (;;) {
        unsigned char head[2];
        // Between frames the wait has no limit of its own; once a frame has
        // begun, the rest of it keeps the side's deadline.
        TRY(reader.read_exact(reinterpret_cast<char*>(head), 1));
        // Made after the first byte has arrived, since before that an idle connection would run
        // into the frame limit.
        FrameDeadline deadline(reader, side.frame_limit);
        TRY(reader.read_exact(reinterpret_cast<char*>(head) + 1, 1));
        bool fin = head[0] & 0x80;
        uint8_t opcode = head[0] & 0x0f;
        if (head[0] & 0x70) return protocol_error("reserved bits set");
        bool masked = head[1] & 0x80;
        if (side.expect_masked && !masked) return protocol_error("client frame not masked");
        if (!side.expect_masked && masked) return protocol_error("server frame masked");
        uint64_t len = head[1] & 0x7f;
        if (len == 126 || len == 127) {
            unsigned char ext[8];
            size_t n = len == 126 ? 2 : 8;
            TRY(reader.read_exact(reinterpret_cast<char*>(ext), n));
            len = 0;
            for (size_t i = 0; i < n; ++i) len = (len << 8) | ext[i];
        }
        bool control = opcode >= 8;
        // Control frames may not be fragmented or exceed 125 bytes. Testing for 126 or more after
        // the extended length is decoded also catches the long forms with larger values.
        if (control && (!fin || len >= 126)) return protocol_error("bad control frame");
        // Comes before the continuation check, because a length bounded here cannot overflow the
        // sum made there.
        if (len > side.max_message) return protocol_error("message too large");
        // A continuation that cannot fit is refused before its payload is read.
        if (opcode == ws_op::kContinuation && state.assembling && state.data.size() + len > side.max_message)
            return protocol_error("message too large");
        WsMaskKey key{};
        if (masked) TRY(reader.read_exact(reinterpret_cast<char*>(key.data()), 4));
        std::string payload;
        TRY(read_payload(reader, len, payload));
        if (masked)
            for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(payload[i] ^ key[i & 3]);

        switch (opcode) {
            case ws_op::kText:
            case ws_op::kBinary:
                // A new text or binary frame may not begin until the fragments of the previous
                // message are complete.
                if (state.assembling) return protocol_error("unexpected frame");
                state.assembling = true;
                state.kind = opcode == ws_op::kText ? WsKind::Text : WsKind::Binary;
                state.data = std::move(payload);
                break;
            case ws_op::kContinuation:
                if (!state.assembling) return protocol_error("unexpected frame");
                state.data += payload;
                break;
            case ws_op::kClose: {
                WsMessage m{WsKind::Close, {}, std::nullopt};
                // The code is big-endian: 0x03 0xE8 is 1000. A shorter payload leaves it unset,
                // and any reason text after the code is dropped.
                if (payload.size() >= 2)
                    m.code = static_cast<uint16_t>((uint8_t(payload[0]) << 8) | uint8_t(payload[1]));
                return m;
            }
            // A ping or pong between two fragments is returned at once and leaves the state
            // untouched, so the next call carries on with the unfinished message.
            case ws_op::kPing: return WsMessage{WsKind::Ping, std::move(payload), std::nullopt};
            case ws_op::kPong: return WsMessage{WsKind::Pong, std::move(payload), std::nullopt};
            default: return protocol_error("unexpected frame");
        }
        if (state.data.size() > side.max_message) return protocol_error("message too large");
        if (!fin) continue;
        WsMessage m{state.kind, std::move(state.data), std::nullopt};
        state = WsReaderState{};
        // Checked on the joined message, not per frame, because a fragment may end in the middle
        // of a character.
        if (m.kind == WsKind::Text && !text::valid_utf8(m.data)) return protocol_error("text not UTF-8");
        return m;
    }
}

}  // namespace corvane::web
