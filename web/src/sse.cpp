/*
 * Streams events to a client as server-sent events or as newline-delimited JSON.
 * write_event_stream sends the head and the backlog, then waits on the receiver and writes each
 * batch that drain_coalesced returns, with a keep-alive whenever the wait runs out. Everything
 * passes through one BufferedStream, so nothing is sure to reach the client until a flush. The
 * stream ends when the queue closes or a write fails, or when a batch takes too long.
 */
#include "corvane/web/sse.hpp"

namespace corvane::web {

std::string format_sse_event(std::string_view type, std::string_view text) {
    std::string out;
    // The 16 covers the fixed parts of a one-line event with a type: 7 for "event: ", 6 for "data:
    // " and 3 line feeds. Further lines make the string grow.
    out.reserve(text.size() + type.size() + 16);
    if (!type.empty()) {
        out += "event: ";
        out += type;
        out += '\n';
    }
    size_t start = 0;
    while (true) {
        const size_t lf = text.find('\n', start);
        // Each line of the text needs its own data field, since a bare line feed would end the
        // field. "a\r\nb" becomes "data: a", "data: b" and the empty line that closes the event.
        std::string_view piece = text.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
        if (piece.ends_with('\r')) piece.remove_suffix(1);
        out += "data: ";
        out += piece;
        out += '\n';
        if (lf == std::string_view::npos) break;
        start = lf + 1;
    }
    out += '\n';
    return out;
}

std::string frame_event(EventForm form, std::string_view text) {
    if (form == EventForm::Sse) return format_sse_event(event_type_of(text), text);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
    std::string out(text);
    out += '\n';
    return out;
}

namespace {

// The 64 KiB buffer in front of a stream's writer: a batch goes out in as few
// writes as it takes.
class BufferedStream {
public:
    explicit BufferedStream(StreamWriter& writer) : writer_(writer) { buf_.reserve(kEventStreamBuffer); }

    IoStatus put(std::string_view piece) {
        // buf_ never exceeds kEventStreamBuffer, so the subtraction cannot wrap. With 60 KiB held,
        // a 10 KiB piece does not fit the 4 KiB left, so the held bytes go out first.
        if (piece.size() > kEventStreamBuffer - buf_.size()) {
            if (auto st = flush(); !st) return st;
        }
        // The buffer is empty by now, so a piece sent past it keeps its place in the order.
        if (piece.size() >= kEventStreamBuffer) return send(piece);
        buf_ += piece;
        return {};
    }

    IoStatus flush() {
        if (buf_.empty()) return {};
        auto st = send(buf_);
        // Cleared even when the send failed, so a later flush does not repeat bytes that may have
        // partly gone out.
        buf_.clear();
        return st;
    }

private:
    IoStatus send(std::string_view bytes) {
        auto r = write_all_before_deadline(writer_, bytes);
        if (!r) return std::move(r).take_error();
        return {};
    }

    StreamWriter& writer_;
    std::string buf_;
};

IoStatus stream_body(BufferedStream& out, EventForm form, std::vector<Message>& backlog, QueueReceiver& receiver,
                     const StreamTimes& times) {
    using Clock = std::chrono::steady_clock;
    TRY(out.put(form == EventForm::Sse ? kSseHead : kNdjsonHead));
    for (const Message& m : backlog) TRY(out.put(frame_event(form, *m)));
    // The vector lives as long as the stream, so its messages are let go here.
    backlog.clear();
    TRY(out.flush());

    // Rounded up, so a positive idle time under one millisecond does not become a wait of zero.
    const auto idle = std::chrono::ceil<std::chrono::milliseconds>(times.idle);
    while (true) {
        Message first;
        switch (receiver.recv_for(idle, first)) {
            case RecvStatus::TimedOut:
                TRY(out.put(form == EventForm::Sse ? kSseKeepAlive : kNdjsonKeepAlive));
                TRY(out.flush());
                continue;
            case RecvStatus::Closed: return {};
            case RecvStatus::Message: break;
        }
        const auto taken = Clock::now();
        for (const Message& m : drain_coalesced(std::move(first), receiver)) {
            // Each write has its own limit; this one bounds the batch as a whole, so a client that
            // takes every write slowly is dropped too.
            if (Clock::now() - taken > times.batch_limit) return io_error(IoKind::TimedOut, "the client fell behind");
            TRY(out.put(frame_event(form, *m)));
        }
        TRY(out.flush());
    }
}

}  // namespace

IoStatus write_event_stream(StreamWriter& writer, EventForm form, std::vector<Message> backlog, QueueReceiver& receiver,
                            const StreamTimes& times) {
    BufferedStream out(writer);
    IoStatus st = stream_body(out, form, backlog, receiver, times);
    (void)out.flush();  // the stream's own outcome is the one that matters to the caller
    return st;
}

}  // namespace corvane::web
