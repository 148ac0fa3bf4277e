// Frame reader cases grouped as the well-known WebSocket conformance suite
// groups them: framing, pings, reserved bits, opcodes, fragmentation, UTF-8,
// limits and close. Each case is raw bytes in, the messages or the error out.
#include "corvane/web/ws_frame.hpp"

#include <gtest/gtest.h>

#include "corvane/web/server.hpp"
#include "corvane/web/ws_client.hpp"
#include "test_support.hpp"

namespace corvane::web {
namespace {

// One frame as a case describes it. The defaults make a final, masked text frame with its true
// length, so a case names just what differs. The helpers below fill the fields by position, so the
// order of fin, rsv, opcode, payload and masked has to stay as it is.
struct Frame {
    bool fin = true;
    uint8_t rsv = 0;  // the three reserved bits, 0..7
    uint8_t opcode = ws_op::kText;
    std::string payload;
    bool masked = true;
    // Negative means "use the payload's size". Zero is a real announcement of an empty payload, so
    // it can't serve as the unset value.
    int64_t declared = -1;  // a length to announce instead of the payload's
    bool send_payload = true;
};

// Serializes a frame without checking it, since many cases need frames that break the protocol: a
// control frame over 125 bytes, a missing FIN, a length with no payload behind it. Nothing is
// corrected or refused here; that is left to the reader under test.
std::string bytes_of(const Frame& f) {
    std::string out;
    // FIN is the top bit, the reserved bits sit in the next three and the opcode fills the low
    // four. A final text frame with rsv 4 gives 0x80 | 0x40 | 0x01 = 0xc1.
    out.push_back(static_cast<char>((f.fin ? 0x80 : 0) | (f.rsv << 4) | f.opcode));
    uint64_t len = f.declared >= 0 ? static_cast<uint64_t>(f.declared) : f.payload.size();
    uint8_t m = f.masked ? 0x80 : 0;
    // The shortest form that holds the length is used. 125 fits the seven bits beside the mask
    // bit, 126 becomes the marker 126 followed by 00 7e, and 65536 becomes the marker 127 followed
    // by eight bytes.
    if (len <= 125) {
        out.push_back(static_cast<char>(m | len));
    } else if (len <= 65535) {
        out.push_back(static_cast<char>(m | 126));
        out.push_back(static_cast<char>(len >> 8));
        out.push_back(static_cast<char>(len));
    } else {
        out.push_back(static_cast<char>(m | 127));
        // Highest byte first, as the protocol wants: 65536 goes out as 00 00 00 00 00 01 00 00.
        for (int s = 56; s >= 0; s -= 8) out.push_back(static_cast<char>(len >> s));
    }
    // A fixed key keeps the bytes the same on each run. None of its bytes is zero, so a reader
    // that left out the unmasking would return a visibly different payload.
    const uint8_t key[4] = {0x37, 0xfa, 0x21, 0x3d};
    if (f.masked) out.append(reinterpret_cast<const char*>(key), 4);
    // Byte i is XORed with key byte i mod 4, so byte 4 uses key[0] again. Without a mask the XOR
    // is with 0 and the payload goes out unchanged.
    if (f.send_payload)
        for (size_t i = 0; i < f.payload.size(); ++i)
            out.push_back(static_cast<char>(f.payload[i] ^ (f.masked ? key[i & 3] : 0)));
    return out;
}

Frame text(std::string p, bool fin = true) { return Frame{fin, 0, ws_op::kText, std::move(p)}; }
Frame binary(std::string p, bool fin = true) { return Frame{fin, 0, ws_op::kBinary, std::move(p)}; }
Frame cont(std::string p, bool fin = true) { return Frame{fin, 0, ws_op::kContinuation, std::move(p)}; }
Frame ping(std::string p, bool fin = true) { return Frame{fin, 0, ws_op::kPing, std::move(p)}; }
Frame pong(std::string p) { return Frame{true, 0, ws_op::kPong, std::move(p)}; }
Frame close_frame(std::string p) { return Frame{true, 0, ws_op::kClose, std::move(p)}; }
Frame with_op(uint8_t op) { return Frame{true, 0, op, "x"}; }
Frame with_rsv(uint8_t rsv) { return Frame{true, rsv, ws_op::kText, "x"}; }
// A frame that stops after its header and mask key. If the reader accepts the announced length it
// runs into the end of the stream ("eof"); if it refuses the length, it must say so without having
// seen any payload.
Frame announced(uint8_t op, int64_t len, bool fin = true) {
    Frame f{fin, 0, op, ""};
    f.declared = len;
    f.send_payload = false;
    return f;
}

// Turns a message into the wording used in the expected strings. An empty text or ping keeps the
// space after its kind, hence "text  | eof" with two spaces. echo_of recognizes items by these
// prefixes, so a change of wording here must be made there too.
std::string describe(const WsMessage& m) {
    switch (m.kind) {
        case WsKind::Text: return "text " + (m.data.size() > 40 ? std::to_string(m.data.size()) + " bytes" : m.data);
        case WsKind::Binary: return "binary " + std::to_string(m.data.size());
        case WsKind::Ping: return "ping " + m.data;
        case WsKind::Pong: return "pong " + m.data;
        // The code is optional: a close without one prints "close", while a code of 0 that was
        // sent prints "close 0".
        case WsKind::Close: return m.code ? "close " + std::to_string(*m.code) : "close";
    }
    return "?";
}

// Reads messages until an error; the outcomes joined by " | ".
std::string run(const std::vector<Frame>& frames, const WsSide& side = kWsServerSide, size_t chunk = SIZE_MAX) {
    std::string bytes;
    for (const auto& f : frames) bytes += bytes_of(f);
    BufReader reader(std::make_unique<StringReader>(bytes, chunk));
    // Kept outside the loop because an unfinished message has to survive between calls: with a
    // ping between two fragments, one call returns the ping and a later one the joined text.
    WsReaderState state;
    std::string out;
    // Only an error leaves this loop, so every outcome string ends in an error or "eof", even
    // after a close: "close 1000 | eof".
    for (;;) {
        auto m = read_ws_message(reader, state, side);
        if (!out.empty()) out += " | ";
        if (!m.ok()) {
            out += m.kind() == IoKind::InvalidData ? m.error() : m.kind() == IoKind::UnexpectedEof ? "eof" : m.error();
            return out;
        }
        out += describe(*m);
    }
}

// want is the outcome string of run. check also derives the expected socket answer from it through
// echo_of, so one string covers both paths.
struct Case {
    const char* name;
    std::vector<Frame> frames;
    std::string want;
};

// What the echo route sends back for the reader outcomes of a case: echoes of
// text and binary, a pong per ping, close 1000 for a close, and then (or at
// any protocol error) the end of the connection.
std::string echo_of(const std::string& outcomes) {
    std::string out;
    size_t pos = 0;
    for (;;) {
        // Takes the outcomes apart at the separator run puts in. "ping p | text ab | eof" becomes
        // "pong p | text ab | end", and "close 1001 | eof" becomes "close 1000 | end", because the
        // walk stops at the close.
        size_t bar = outcomes.find(" | ", pos);
        std::string item = outcomes.substr(pos, bar == std::string::npos ? std::string::npos : bar - pos);
        std::string echoed;
        bool end = false;
        // Bad UTF-8 ends the connection as the protocol errors of the last
        // branch do; it stands first so that the "text " prefix does not echo it.
        if (item == "text not UTF-8") end = true;  // NOLINT(bugprone-branch-clone)
        else if (item.rfind("text ", 0) == 0 || item.rfind("binary ", 0) == 0) echoed = item;
        else if (item.rfind("ping ", 0) == 0) echoed = "pong " + item.substr(5);
        else if (item.rfind("pong ", 0) == 0) echoed = "";
        else if (item.rfind("close", 0) == 0) echoed = "close 1000", end = true;
        else end = true;  // eof or a protocol error: the route ends the connection
        // A received pong has no answer, so it must add neither text nor separator.
        if (!echoed.empty()) out += echoed + " | ";
        if (end || bar == std::string::npos) break;
        pos = bar + 3;
    }
    return out + "end";
}

// The same bytes sent over a real connection to an echo route built on the reader.
std::string run_over_socket(const std::vector<Frame>& frames) {
    // Static, so the server starts at the first socket case and serves the later ones as well;
    // each case still opens its own connection.
    static WebServer server =
        std::move(server_start(testing::local_listener(), "corvane-test", 64, testing::serve_ws_echo).value());
    auto c = ws_connect(WebAddr{server.local_addr().to_string(), std::nullopt}, "/ws", std::chrono::seconds(2));
    if (!c.ok()) return "connect failed: " + c.error();
    std::string bytes;
    // The raw bytes go around the client's own frame encoder, which lets malformed frames reach
    // the server. Shutting down the write side afterwards gives the server its end of stream while
    // the read side stays open for the answers. The write results are dropped: the case is judged
    // by what comes back.
    for (const auto& f : frames) bytes += bytes_of(f);
    (void)c->writer.write_all(bytes);
    (void)c->writer.shutdown(SHUT_WR);
    (void)c->writer.set_read_timeout(std::chrono::seconds(5));  // a hung route fails the case, not the run
    std::string out;
    for (;;) {
        auto m = c->read();
        // A reset counts as a normal end, since TCP may send one when a socket is closed with
        // unread bytes, as can happen after a refused frame. Another failure, such as the read
        // timeout, gives "error ...", which echo_of never produces, so the case fails.
        if (!m.ok())
            return out + (m.kind() == IoKind::UnexpectedEof || m.kind() == IoKind::ConnectionReset
                              ? "end"
                              : "error " + m.error());
        out += describe(*m) + " | ";
        if (m->kind == WsKind::Close) return out + "end";
    }
}

// Each case runs in memory once per chunk size and, for the side that expects masked frames, once
// more against the echo route. The socket run is left out for the client side because the route
// reads as a server.
void check(const std::vector<Case>& cases, const WsSide& side = kWsServerSide) {
    for (const auto& c : cases) {
        // The outcome must not depend on how the bytes are cut up, so want is the same for all
        // three sizes. The size_t{} wrappers give the list a single element type; a plain 1 would
        // be an int and the list would not compile.
        for (size_t chunk : {SIZE_MAX, size_t{1}, size_t{5}})
            EXPECT_EQ(run(c.frames, side, chunk), c.want) << c.name << " (chunk " << chunk << ")";
        if (side.expect_masked) {
            EXPECT_EQ(run_over_socket(c.frames), echo_of(c.want)) << c.name << " (socket)";
        }
    }
}

// The sizes 125, 126, 65535 and 65536 lie on both sides of the points where the length field
// changes its form.
TEST(WsReader, Framing) {
    check({
        {"small text", {text("hello")}, "text hello | eof"},
        {"empty text", {text("")}, "text  | eof"},
        {"125 bytes", {text(std::string(125, 'a'))}, "text 125 bytes | eof"},
        {"126 bytes, 16-bit length", {text(std::string(126, 'a'))}, "text 126 bytes | eof"},
        {"65535 bytes", {text(std::string(65535, 'a'))}, "text 65535 bytes | eof"},
        {"65536 bytes, 64-bit length", {text(std::string(65536, 'a'))}, "text 65536 bytes | eof"},
        {"binary", {binary(std::string("\0\xff\x80", 3))}, "binary 3 | eof"},
        {"two messages", {text("a"), binary("bc")}, "text a | binary 2 | eof"},
        {"unmasked from a client", {Frame{true, 0, ws_op::kText, "x", false}}, "client frame not masked"},
        {"cut inside the header", {announced(ws_op::kText, 10)}, "eof"},
    });
    // The same bytes on the client side: servers must not mask.
    EXPECT_EQ(run({Frame{true, 0, ws_op::kText, "hi", false}}, kWsClientSide), "text hi | eof");
    EXPECT_EQ(run({text("hi")}, kWsClientSide), "server frame masked");
}

// Control frames carry at most 125 bytes and must be final, so 125 passes while 126 or a missing
// FIN is refused. Over the socket a pong gets no reply: "pong  | text t | eof" is expected as
// "text t | end".
TEST(WsReader, Pings) {
    check({
        {"empty ping", {ping("")}, "ping  | eof"},
        {"ping with payload", {ping("abc")}, "ping abc | eof"},
        {"125-byte ping", {ping(std::string(125, 'p'))}, "ping " + std::string(125, 'p') + " | eof"},
        {"126-byte ping", {ping(std::string(126, 'p'))}, "bad control frame"},
        {"ping without FIN", {ping("a", false)}, "bad control frame"},
        {"pong", {pong("x")}, "pong x | eof"},
        {"unsolicited pong then text", {pong(""), text("t")}, "pong  | text t | eof"},
        {"pong of 126 bytes", {Frame{true, 0, ws_op::kPong, std::string(126, 'q')}}, "bad control frame"},
    });
}

TEST(WsReader, ReservedBits) {
    check({
        {"rsv1", {with_rsv(4)}, "reserved bits set"},
        {"rsv2", {with_rsv(2)}, "reserved bits set"},
        {"rsv3", {with_rsv(1)}, "reserved bits set"},
        {"all three", {with_rsv(7)}, "reserved bits set"},
        {"after a good message", {text("ok"), with_rsv(4)}, "text ok | reserved bits set"},
        {"on a ping", {Frame{true, 4, ws_op::kPing, ""}}, "reserved bits set"},
    });
}

// 3 to 7 and 11 to 15 are the opcodes the protocol leaves undefined. with_op makes the frame final
// and masked with one byte of payload, so the opcode is the sole reason to refuse it.
TEST(WsReader, Opcodes) {
    std::vector<Case> cases;
    for (uint8_t op : {3, 4, 5, 6, 7}) cases.push_back({"data opcode", {with_op(op)}, "unexpected frame"});
    for (uint8_t op : {11, 12, 13, 14, 15}) cases.push_back({"control opcode", {with_op(op)}, "unexpected frame"});
    cases.push_back({"after a good message", {text("a"), with_op(5)}, "text a | unexpected frame"});
    check(cases);
}

// Control frames may come between fragments and are reported at once, ahead of the text they
// interrupt. A continuation needs a message already begun, and a new text or binary frame needs
// none open. After a close the half-read text is never reported.
TEST(WsReader, Fragmentation) {
    check({
        {"three fragments", {text("He", false), cont("ll", false), cont("o")}, "text Hello | eof"},
        {"empty fragments", {text("", false), cont("", false), cont("")}, "text  | eof"},
        {"binary fragments", {binary("ab", false), cont("c")}, "binary 3 | eof"},
        {"ping between fragments", {text("a", false), ping("p"), cont("b")}, "ping p | text ab | eof"},
        {"pong between fragments", {text("a", false), pong("p"), cont("b")}, "pong p | text ab | eof"},
        {"close between fragments", {text("a", false), close_frame("\x03\xe8")}, "close 1000 | eof"},
        {"continuation first", {cont("x")}, "unexpected frame"},
        {"continuation after a whole message", {text("a"), cont("b")}, "text a | unexpected frame"},
        {"text inside a fragmented message", {text("a", false), text("b")}, "unexpected frame"},
        {"binary inside a fragmented message", {text("a", false), binary("b")}, "unexpected frame"},
        {"fragmented ping", {ping("a", false), cont("b")}, "bad control frame"},
    });
}

// Validity belongs to the whole message, not to a fragment: e2, 82 and ac in three frames join
// into one character, while e2 82 as a complete message is refused. ed a0 80 would decode to
// U+D800, c0 af is a two-byte form of "/", and f4 90 80 80 would be U+110000.
TEST(WsReader, Utf8) {
    check({
        {"multibyte",
         {text("\xce\xba\xe1\xbd\xb9\xcf\x83\xce\xbc\xce\xb5")},
         "text \xce\xba\xe1\xbd\xb9\xcf\x83\xce\xbc\xce\xb5 | eof"},
        {"four-byte", {text("\xf0\x9f\x93\xbb")}, "text \xf0\x9f\x93\xbb | eof"},
        {"invalid byte", {text("a\xff")}, "text not UTF-8"},
        {"surrogate", {text("\xed\xa0\x80")}, "text not UTF-8"},
        {"overlong", {text("\xc0\xaf")}, "text not UTF-8"},
        {"above U+10FFFF", {text("\xf4\x90\x80\x80")}, "text not UTF-8"},
        {"truncated at the end", {text("\xe2\x82")}, "text not UTF-8"},
        {"character split across fragments",
         {text("\xe2", false), cont("\x82", false), cont("\xac")},
         "text \xe2\x82\xac | eof"},
        {"invalid across fragments", {text("\xe2", false), cont("a")}, "text not UTF-8"},
        {"binary need not be UTF-8", {binary("\xff\xfe")}, "binary 2 | eof"},
    });
}

// The server side takes messages of up to 1048576 bytes, counted over all fragments. Two of 600000
// each fit alone but add up to 1200000 and are refused; two of 524288 reach the limit exactly and
// pass.
TEST(WsReader, LimitsServerSide) {
    const std::string six(600000, 's');
    check({
        {"1 MiB text", {text(std::string(1048576, 'm'))}, "text 1048576 bytes | eof"},
        // Refused from the header alone: no payload follows, yet the error is
        // the size, not the end of the stream.
        {"1 MiB + 1 announced", {announced(ws_op::kText, 1048577)}, "message too large"},
        {"2^63-1 announced", {announced(ws_op::kBinary, INT64_MAX)}, "message too large"},
        {"two 600000-byte fragments", {text(six, false), cont(six)}, "message too large"},
        {"second fragment announced only",
         {text(six, false), announced(ws_op::kContinuation, 600000)},
         "message too large"},
        {"two halves of 1 MiB",
         {text(std::string(524288, 'a'), false), cont(std::string(524288, 'b'))},
         "text 1048576 bytes | eof"},
    });
}

// The client side allows 67108864 bytes (64 MiB), so it accepts the 2 MiB message that is over the
// server side's limit.
TEST(WsReader, LimitsClientSide) {
    // The client side refuses masked frames before anything else could be learned from them, so
    // the mask default has to be turned off here.
    auto unmasked = [](Frame f) {
        f.masked = false;
        return f;
    };
    EXPECT_EQ(run({unmasked(announced(ws_op::kBinary, 67108865))}, kWsClientSide), "message too large");
    EXPECT_EQ(run({unmasked(binary(std::string(2 * 1048576, 'c')))}, kWsClientSide), "binary 2097152 | eof");
    EXPECT_EQ(run({unmasked(announced(ws_op::kBinary, 67108864))}, kWsClientSide), "eof");  // allowed, then cut
}

// The code is the first two payload bytes, high byte first: 03 e9 is 3 * 256 + 233 = 1001. With
// fewer than two bytes there is no code. The explicit length on "\0\0" matters, as the literal
// alone would make an empty string and thus a close without a code.
TEST(WsReader, Close) {
    check({
        {"normal close", {close_frame("\x03\xe8")}, "close 1000 | eof"},
        {"close with reason", {close_frame("\x03\xe9going away")}, "close 1001 | eof"},
        {"empty close", {close_frame("")}, "close | eof"},
        {"one-byte close", {close_frame("\x03")}, "close | eof"},
        {"code 0 kept as sent", {close_frame(std::string("\0\0", 2))}, "close 0 | eof"},
        {"126-byte close", {close_frame(std::string(126, 'c'))}, "bad control frame"},
        {"close without FIN", {Frame{false, 0, ws_op::kClose, "\x03\xe8"}}, "bad control frame"},
    });
}

// The header is two bytes plus 0, 2 or 8 bytes of extended length, so 126 bytes of payload make a
// 130-byte frame. No mask key is passed, and the mask bit has to stay clear.
TEST(WsEncode, LengthForms) {
    struct Case {
        size_t len;
        size_t head;  // header bytes before the payload
    } cases[] = {{0, 2}, {125, 2}, {126, 4}, {65535, 4}, {65536, 10}};
    for (auto c : cases) {
        std::string f = encode_ws_frame(ws_op::kBinary, std::string(c.len, 'z'));
        EXPECT_EQ(f.size(), c.head + c.len) << c.len;
        EXPECT_EQ(uint8_t(f[0]), 0x82);
        EXPECT_EQ(uint8_t(f[1]) & 0x80, 0);
    }
    EXPECT_EQ(encode_ws_frame(ws_op::kText, "Hi"), std::string("\x81\x02Hi"));
    EXPECT_EQ(encode_ws_frame(ws_op::kClose, std::string("\x03\xe8", 2)), std::string("\x88\x02\x03\xe8"));
}

// Round trip from the masking encoder to the server-side reader. Length 5 is the first past the
// four-byte key, so the key must wrap; 126 and 70000 need the two longer length forms.
TEST(WsEncode, MaskedFrameReadsBackOnTheServerSide) {
    for (size_t len : {0, 1, 5, 126, 70000}) {
        std::string payload(len, 'a');
        // The values change from byte to byte, so a shifted or misapplied key shows. They are not
        // valid UTF-8 in general, which is why the frame is binary.
        for (size_t i = 0; i < len; ++i) payload[i] = static_cast<char>(i * 7);
        std::string f = encode_ws_frame(ws_op::kBinary, payload, WsMaskKey{1, 2, 3, 250});
        EXPECT_EQ(uint8_t(f[1]) & 0x80, 0x80);
        BufReader r(std::make_unique<StringReader>(f));
        WsReaderState st;
        auto m = read_ws_message(r, st, kWsServerSide);
        ASSERT_TRUE(m.ok()) << m.error();
        EXPECT_EQ(m->data, payload);
    }
}

}  // namespace
}  // namespace corvane::web
