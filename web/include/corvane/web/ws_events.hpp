// /ws: a WebSocket on which the server pushes the event messages and reads the
// client's requests. Two threads per client: the connection thread reads
// frames (and writes pongs and the close reply), "corvane-ws-out" writes the
// backlog, the messages, the pings and the closing frame; both go through one
// SharedStreamWriter whose lock is held for each whole frame.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "corvane/web/stream.hpp"
#include "corvane/web/web_server.hpp"

namespace corvane::web {

// Close codes: the reply to any client close, and the end of the queue.
inline constexpr uint16_t kWsCloseNormal = 1000;
inline constexpr uint16_t kWsCloseGoingAway = 1001;

// One unmasked text frame through the shared writer; false when it is closed
// or the write fails (which does not close it: the caller decides).
bool ws_send_text(SharedStreamWriter& writer, std::string_view text);
// A frame already encoded (a bus message's, shared by every client), likewise.
bool ws_send_frame(SharedStreamWriter& writer, std::string_view frame);

// One close frame carrying `code`, written whole before the writer's deadline.
IoStatus ws_send_close(StreamWriter& writer, uint16_t code);

// Body of "corvane-ws-out": the backlog, then the queue with pings after
// `times.idle` of silence. When the queue ends (the bus dropped the client, or
// every sending end is gone) it closes with 1001; a failed write or a batch
// older than `times.batch_limit` closes without a close frame.
void ws_event_writer(QueueReceiver receiver, std::vector<Message> backlog, std::shared_ptr<SharedStreamWriter> writer,
                     StreamTimes times);

// The /ws route on the connection's thread, until the connection ends; a pong
// that cannot be written within the write limit ends it too.
void serve_ws_events(const HttpRequest& request, HttpConnection connection, Subscription subscription,
                     WebEvents& events, const StreamTimes& times);

}  // namespace corvane::web
