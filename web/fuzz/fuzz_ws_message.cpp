// Any bytes as WebSocket frames, on either side: read_ws_message answers
// messages or an error, keeps its limits, and never crashes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "corvane/base/text.hpp"
#include "corvane/web/ws_frame.hpp"

using namespace corvane::web;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The client side's 64 MiB would make every large announcement cost a
    // 64 MiB allocation; the rules are the same with a smaller limit.
    const WsSide sides[] = {kWsServerSide, WsSide{false, 1048576}};
    const WsSide& side = sides[data[0] & 1];
    size_t chunk = (data[0] >> 1) % 13 + 1;
    BufReader reader(
        std::make_unique<StringReader>(std::string(reinterpret_cast<const char*>(data) + 1, size - 1), chunk));
    WsReaderState state;
    for (int i = 0; i < 10000; ++i) {
        auto m = read_ws_message(reader, state, side);
        if (!m.ok()) break;
        if (m->data.size() > side.max_message) std::abort();
        if (m->kind == WsKind::Text && !corvane::text::valid_utf8(m->data)) std::abort();
        if ((m->kind == WsKind::Ping || m->kind == WsKind::Pong) && m->data.size() > 125) std::abort();
        // What we write must read back as the same message.
        if (m->kind == WsKind::Text || m->kind == WsKind::Binary) {
            std::string frame =
                encode_ws_frame(m->kind == WsKind::Text ? ws_op::kText : ws_op::kBinary, m->data,
                                side.expect_masked ? std::optional<WsMaskKey>(WsMaskKey{1, 2, 3, 4}) : std::nullopt);
            BufReader again(std::make_unique<StringReader>(frame));
            WsReaderState st;
            auto back = read_ws_message(again, st, side);
            if (!back.ok() || back->data != m->data) std::abort();
        }
    }
    return 0;
}
