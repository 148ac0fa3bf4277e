// /events: the event messages one way over a response that never ends, as
// server-sent events for a browser's EventSource or as newline-delimited JSON
// for a client that reads lines.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "corvane/io_error.hpp"
#include "corvane/web/event_bus.hpp"
#include "corvane/web/stream.hpp"

namespace corvane::web {

struct HttpRequest;
struct HttpConnection;

// The two response heads, byte for byte (no Content-Length: the stream ends
// when the connection closes). The SSE head carries the first field,
// "retry: 2000", asking a browser to wait 2 s before it reconnects.
inline constexpr std::string_view kSseHead =
    "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n"
    "Connection: close\r\nX-Accel-Buffering: no\r\nX-Content-Type-Options: nosniff\r\n\r\n"
    "retry: 2000\n\n";
inline constexpr std::string_view kNdjsonHead =
    "HTTP/1.1 200 OK\r\nContent-Type: application/x-ndjson\r\nCache-Control: no-cache\r\n"
    "Connection: close\r\nX-Accel-Buffering: no\r\nX-Content-Type-Options: nosniff\r\n\r\n";
inline constexpr std::string_view kSseKeepAlive = ": keep-alive\n\n";
inline constexpr std::string_view kNdjsonKeepAlive = "\n";
inline constexpr size_t kEventStreamBuffer = 65536;

enum class EventForm { Sse, Ndjson };

// "event: TYPE\n" when the type is not empty, one "data: " line per piece of
// the text split at line feeds (one trailing CR of each removed), then "\n".
std::string format_sse_event(std::string_view type, std::string_view text);

// One message in the chosen form (NDJSON: trailing CRs and LFs removed, "\n").
std::string frame_event(EventForm form, std::string_view text);

// The first "format" query pair says ndjson or jsonl (any case); otherwise the
// first "accept" header contains "ndjson" (case-sensitive).
bool wants_ndjson(const HttpRequest& request);

// Head and backlog at once, then the queue, batch by batch, with a keep-alive
// after `times.idle` without messages. Ends without error when the queue
// closes; a send error, or "the client fell behind" (timed out) when a batch
// is still being framed after `times.batch_limit`, ends it with that error.
IoStatus write_event_stream(StreamWriter& writer, EventForm form, std::vector<Message> backlog, QueueReceiver& receiver,
                            const StreamTimes& times);

// The /events route on the connection's thread; returns when the stream ends.
void serve_events(const HttpRequest& request, HttpConnection connection, QueueReceiver receiver,
                  std::vector<Message> backlog, const StreamTimes& times);

}  // namespace corvane::web
