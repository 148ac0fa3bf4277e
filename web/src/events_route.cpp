#include "corvane/base/text.hpp"
#include "corvane/web/http_connection.hpp"
#include "corvane/web/sse.hpp"

namespace corvane::web {

bool wants_ndjson(const HttpRequest& request) {
    for (const auto& [key, value] : request.query) {
        if (key != "format") continue;
        const std::string v = text::ascii_lower(value);
        if (v == "ndjson" || v == "jsonl") return true;
        break;  // only the first "format" pair counts
    }
    std::optional<std::string_view> accept = request_header(request, "accept");
    return accept && accept->find("ndjson") != std::string_view::npos;
}

void serve_events(const HttpRequest& request, HttpConnection connection, QueueReceiver receiver,
                  std::vector<Message> backlog, const StreamTimes& times) {
    const EventForm form = wants_ndjson(request) ? EventForm::Ndjson : EventForm::Sse;
    if (auto clone = connection.writer.try_clone()) {
        StreamWriter writer{std::move(*clone), times.write_limit};
        // The stream's end is the answer: a client gone or stalled has nobody to tell.
        (void)write_event_stream(writer, form, std::move(backlog), receiver, times);
    }
    // Releasing the receiving end makes the bus's next put fail, so the bus
    // drops this client.
    receiver.reset();
    (void)connection.writer.shutdown();  // a socket the client reset is closed all the same
}

}  // namespace corvane::web
