#include "corvane/web/ws_events.hpp"

#include <nlohmann/json.hpp>

#include "corvane/log/log.hpp"
#include "corvane/thread.hpp"
#include "corvane/thread_reuse.hpp"
#include "corvane/web/client_json.hpp"
#include "corvane/web/http_message.hpp"
#include "corvane/web/ws_frame.hpp"
#include "corvane/web/ws_handshake.hpp"

namespace corvane::web {

namespace {

constexpr const char* kLog = "corvane_web::ws";

std::string close_payload(uint16_t code) {
    return std::string{static_cast<char>(code >> 8), static_cast<char>(code & 0xff)};
}

// Ends a client's writer side: the socket leaves the shared writer (so the
// reading thread's next pong or close reply finds it closed), a close frame
// goes out first when one is due, and the shutdown wakes the reading thread.
void close_writer(SharedStreamWriter& writer, Duration limit, std::optional<uint16_t> code) {
    std::optional<Socket> socket = writer.take();
    if (!socket) return;
    StreamWriter w{std::move(*socket), limit};
    // The close frame is a courtesy and a socket the client reset refuses the
    // shutdown: the connection ends either way.
    if (code) (void)ws_send_close(w, *code);
    (void)w.socket.shutdown();
}

// The writer threads of every /ws client, kept for the next client when
// theirs ends. A thread started and ended per client left memory behind in
// the malloc arenas it passed through, so a server with clients coming and
// going grew without end while steady clients stayed flat. Never destroyed:
// writers may still run while the process ends.
ThreadReuse& writer_threads() {
    static ThreadReuse* threads = new ThreadReuse("corvane-ws-out");
    return *threads;
}

}  // namespace

bool ws_send_text(SharedStreamWriter& writer, std::string_view text) {
    return ws_send_frame(writer, encode_ws_frame(ws_op::kText, text));
}

bool ws_send_frame(SharedStreamWriter& writer, std::string_view frame) {
    bool ok = false;
    writer.with_open([&](StreamWriter& w) { ok = write_all_before_deadline(w, frame).ok(); });
    return ok;
}

IoStatus ws_send_close(StreamWriter& writer, uint16_t code) {
    auto r = write_all_before_deadline(writer, encode_ws_frame(ws_op::kClose, close_payload(code)));
    if (!r) return std::move(r).take_error();
    return {};
}

void ws_event_writer(QueueReceiver receiver, std::vector<Message> backlog, std::shared_ptr<SharedStreamWriter> writer,
                     StreamTimes times) {
    using Clock = std::chrono::steady_clock;
    auto finish = [&](std::optional<uint16_t> code) { close_writer(*writer, times.write_limit, code); };
    for (const Message& m : backlog) {
        if (!ws_send_frame(*writer, m->ws_frame())) return finish(std::nullopt);
    }
    backlog.clear();

    const std::string ping = encode_ws_frame(ws_op::kPing, "");
    const auto idle = std::chrono::ceil<std::chrono::milliseconds>(times.idle);
    while (true) {
        Message first;
        switch (receiver.recv_for(idle, first)) {
            case RecvStatus::TimedOut: {
                bool ok = false;
                writer->with_open([&](StreamWriter& w) { ok = write_all_before_deadline(w, ping).ok(); });
                if (!ok) return finish(std::nullopt);
                continue;
            }
            case RecvStatus::Closed:
                // Every sending end is gone, or the bus has dropped this client
                // because it fell 4096 messages behind: either way nothing more
                // will come, so the client is told rather than left stale.
                CV_DEBUG(kLog, "event queue ended, closing the WebSocket");
                return finish(kWsCloseGoingAway);
            case RecvStatus::Message: break;
        }
        const auto taken = Clock::now();
        for (const Message& m : drain_coalesced(std::move(first), receiver)) {
            if (Clock::now() - taken > times.batch_limit) return finish(std::nullopt);
            if (!ws_send_frame(*writer, m->ws_frame())) return finish(std::nullopt);
        }
    }
}

void serve_ws_events(const HttpRequest& request, HttpConnection connection, Subscription subscription,
                     WebEvents& events, const StreamTimes& times) {
    auto accepted = ws_accept(request);
    if (auto* refusal = std::get_if<HttpResponse>(&accepted)) {
        respond(connection, request, *refusal);
        return;
    }
    if (!connection.writer.write_all(std::get<std::string>(accepted))) return;

    // From here a read waits for the client's next frame without a limit (a
    // frame once begun has its own); the reader ends when the client closes or
    // when the writer side shuts the socket down.
    if (Socket* s = connection.reader->socket()) {
        (void)s->set_read_timeout(std::nullopt);  // lifting a limit cannot fail on a connected socket
        s->set_read_deadline(std::nullopt);
    }

    std::optional<Socket> own;
    if (auto clone = connection.writer.try_clone()) own = std::move(*clone);
    auto writer = std::make_shared<SharedStreamWriter>(std::move(own), times.write_limit);

    // spawn_thread takes a copyable body; the queue's receiving end is not.
    struct WriterStart {
        QueueReceiver receiver;
        std::vector<Message> backlog;
    };
    auto start =
        std::make_shared<WriterStart>(WriterStart{std::move(subscription.receiver), std::move(subscription.backlog)});
    auto started = writer_threads().run([start, writer, times] {
        ws_event_writer(std::move(start->receiver), std::move(start->backlog), writer, times);
    });
    if (!started) CV_WARN(kLog, "cannot start the WebSocket writer: {}", started.error());

    WsSide side = kWsServerSide;
    side.frame_limit = times.frame_limit;
    WsReaderState state;
    while (true) {
        IoResult<WsMessage> read = read_ws_message(*connection.reader, state, side);
        if (!read) break;  // a read or protocol error: no close frame
        const WsMessage& msg = *read;
        if (msg.kind == WsKind::Text) {
            nlohmann::json value = parse_client_json(msg.data);
            if (!value.is_discarded()) events.on_message(value, subscription.sender);
        } else if (msg.kind == WsKind::Ping) {
            const std::string pong = encode_ws_frame(ws_op::kPong, msg.data);
            bool sent = false;
            writer->with_open([&](StreamWriter& w) { sent = write_all_before_deadline(w, pong).ok(); });
            // A pong that fails or times out ends the connection as any failed
            // write does: a client that pings and never reads would otherwise
            // keep both threads, and hold the writer's lock with pong after pong.
            if (!sent) break;
        } else if (msg.kind == WsKind::Close) {
            // Whatever code the client sent, the answer is a normal close.
            close_writer(*writer, times.write_limit, kWsCloseNormal);
            break;
        }
        // binary and pong: nothing to do
    }

    subscription.sender.reset();
    close_writer(*writer, times.write_limit, std::nullopt);
    (void)connection.writer.shutdown();  // a socket the client reset is closed all the same
}

}  // namespace corvane::web
