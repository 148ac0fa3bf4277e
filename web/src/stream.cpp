/*
 * Holds what event streams share: a write with a time limit, a socket that one of several threads
 * can take over, and the thinning of queued messages. drain_coalesced gathers what is waiting,
 * reads each type with event_type_of, and lets coalesce_keep_flags choose which messages stay.
 */
#include "corvane/web/stream.hpp"

namespace corvane::web {

IoResult<size_t> write_all_before_deadline(StreamWriter& writer, std::string_view bytes) {
    if (bytes.empty()) return size_t{0};
    auto timed_out = [] { return io_error(IoKind::TimedOut, "the client takes nothing"); };
    // An empty write has already succeeded above, even when no time is allowed.
    if (writer.limit <= Duration::zero()) return timed_out();
    auto sent = writer.socket.write_all_within(bytes, writer.limit);
    // Would-block is the whole write's limit: the socket's own waits are retried within it.
    if (!sent) return sent.kind() == IoKind::WouldBlock ? timed_out() : std::move(sent).take_error();
    return bytes.size();
}

SharedStreamWriter::SharedStreamWriter(std::optional<Socket> socket, Duration limit) {
    if (socket && socket->valid()) writer_.emplace(StreamWriter{std::move(*socket), limit});
}

// Only the first caller gets the socket; later ones get nullopt, and is_open is false from then
// on. The socket is moved out before reset, which would otherwise destroy it.
std::optional<Socket> SharedStreamWriter::take() {
    MutexLock lock(mu_);
    if (!writer_) return std::nullopt;
    Socket s = std::move(writer_->socket);
    writer_.reset();
    return s;
}

// The answer may be out of date once the lock is released; use the result of take to decide who
// owns the socket.
bool SharedStreamWriter::is_open() {
    MutexLock lock(mu_);
    return writer_.has_value();
}

// Searches the text and does not parse the JSON: a space after the colon hides the type, and the
// first match counts at any depth. {"type":"status"} is cut from offset 9 to 15, giving "status".
// No match gives an empty string, for which format_sse_event leaves out the event line.
std::string event_type_of(std::string_view text) {
    constexpr std::string_view kLeading = "{\"type\":\"";
    constexpr std::string_view kAnywhere = "\"type\":\"";
    size_t start;
    if (text.starts_with(kLeading)) {
        start = kLeading.size();
    } else {
        const size_t at = text.find(kAnywhere);
        if (at == std::string_view::npos) return {};
        start = at + kAnywhere.size();
    }
    const size_t end = text.find('"', start);
    if (end == std::string_view::npos) return {};
    return std::string(text.substr(start, end - start));
}

std::vector<bool> coalesce_keep_flags(const std::vector<std::string>& types) {
    std::vector<bool> keep(types.size(), true);
    bool later_status = false, later_spectrum = false;
    // Walks backwards so that the newest status and the newest spectrum are the ones kept. The
    // types status, log, status give false, true, true. An empty list skips the loop.
    for (size_t i = types.size(); i-- > 0;) {
        if (types[i] == "status") {
            keep[i] = !later_status;
            later_status = true;
        } else if (types[i] == "spectrum") {
            keep[i] = !later_spectrum;
            later_spectrum = true;
        }
    }
    return keep;
}

std::vector<Message> drain_coalesced(Message first, QueueReceiver& receiver) {
    std::vector<Message> batch{std::move(first)};
    Message next;
    while (receiver.try_recv(next) == RecvStatus::Message) batch.push_back(std::move(next));
    // With a single message there is nothing to thin out, so its text is not searched.
    if (batch.size() == 1) return batch;
    std::vector<std::string> types;
    types.reserve(batch.size());
    for (const Message& m : batch) types.push_back(event_type_of(*m));
    const std::vector<bool> keep = coalesce_keep_flags(types);
    std::vector<Message> kept;
    kept.reserve(batch.size());
    for (size_t i = 0; i < batch.size(); ++i)
        if (keep[i]) kept.push_back(std::move(batch[i]));
    return kept;
}

}  // namespace corvane::web
