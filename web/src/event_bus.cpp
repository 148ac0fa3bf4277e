/*
 * Fans messages out to clients through one bounded queue each. Publishing never waits for a
 * client: a full or abandoned queue makes the put fail, and the bus then drops that client.
 * Sending and receiving ends share a ClientQueueState, whose lock guards the items, the count of
 * senders and the end flags. A receiver gets what is already queued before it is told that the
 * stream has ended. Replies to a single client use the same queue, so they keep their order with
 * the published messages.
 */
#include "corvane/web/event_bus.hpp"
#include "corvane/base/json_text.hpp"
#include "corvane/web/ws_frame.hpp"

#include <nlohmann/json.hpp>

#include <deque>

#include "corvane/mutex.hpp"

namespace corvane::web {

namespace detail {

// One client's queue. `senders` counts the live sending ends; the receiver
// flag goes false when the receiving end is dropped, after which every put
// fails. `dropped` is set by the bus when it removes the client, so a reader
// that also keeps a sending end of its own (the /ws reply path) still sees its
// stream end instead of waiting forever on a queue nobody feeds.
struct ClientQueueState {
    explicit ClientQueueState(size_t cap) : capacity(cap) {}
    const size_t capacity;
    Mutex mu;
    CondVar cv;
    std::deque<Message> items GUARDED_BY(mu);
    size_t senders GUARDED_BY(mu) = 0;
    bool receiver GUARDED_BY(mu) = true;
    bool dropped GUARDED_BY(mu) = false;

    // Says nothing about items still queued; receivers must check those first.
    bool ended() const REQUIRES(mu) { return senders == 0 || dropped; }
};

}  // namespace detail

Message make_message(std::string text) { return std::make_shared<const MessageText>(std::move(text)); }

// Encoded on first use and then shared: with many clients on several threads, call_once lets one
// thread encode while the others wait for the result.
const std::string& MessageText::ws_frame() const {
    std::call_once(frame_once_, [this] { frame_ = encode_ws_frame(ws_op::kText, *this); });
    return frame_;
}

// --- sending ends ---

QueueSender::QueueSender(std::shared_ptr<detail::ClientQueueState> state) : state_(std::move(state)) {
    if (state_) {
        MutexLock lock(state_->mu);
        ++state_->senders;
    }
}

// Delegates so that the copy is counted as a sender of its own.
QueueSender::QueueSender(const QueueSender& other) : QueueSender(other.state_) {}

// Takes over the other's count, so the number of senders stays the same.
QueueSender::QueueSender(QueueSender&& other) noexcept : state_(std::move(other.state_)) {}

// The argument is already a separate end holding its own count, so giving up the old state first
// is harmless even when an end is assigned to itself.
QueueSender& QueueSender::operator=(QueueSender other) noexcept {
    reset();
    state_ = std::move(other.state_);
    return *this;
}

QueueSender::~QueueSender() { reset(); }

void QueueSender::reset() {
    if (!state_) return;
    bool wake = false;
    {
        MutexLock lock(state_->mu);
        wake = --state_->senders == 0;
    }
    if (wake) state_->cv.notify_all();
    // Must come after the lock's scope: this may be the last reference, and it would destroy the
    // mutex while it is held.
    state_.reset();
}

// Returns at once in every case: false for an empty end or message, a receiver that is gone, or a
// full queue.
bool QueueSender::try_put(Message message) const {
    if (!state_ || !message) return false;
    {
        MutexLock lock(state_->mu);
        if (!state_->receiver || state_->items.size() >= state_->capacity) return false;
        state_->items.push_back(std::move(message));
    }
    state_->cv.notify_one();
    return true;
}

// Ends the stream for the reader even while other senders live; items already queued can still be
// read.
void QueueSender::mark_dropped() const {
    if (!state_) return;
    {
        MutexLock lock(state_->mu);
        state_->dropped = true;
    }
    state_->cv.notify_all();
}

// --- the receiving end ---

QueueReceiver::QueueReceiver(std::shared_ptr<detail::ClientQueueState> state) : state_(std::move(state)) {}

QueueReceiver::QueueReceiver(QueueReceiver&& other) noexcept : state_(std::move(other.state_)) {}

QueueReceiver& QueueReceiver::operator=(QueueReceiver&& other) noexcept {
    if (this != &other) {
        reset();
        state_ = std::move(other.state_);
    }
    return *this;
}

QueueReceiver::~QueueReceiver() { reset(); }

void QueueReceiver::reset() {
    if (!state_) return;
    {
        MutexLock lock(state_->mu);
        state_->receiver = false;
        state_->items.clear();  // nobody reads them any more
    }
    state_.reset();
}

RecvStatus QueueReceiver::recv_for(std::chrono::milliseconds timeout, Message& out) {
    if (!state_) return RecvStatus::Closed;
    MutexLock lock(state_->mu);
    // The predicate is also checked before sleeping, so a message or an end that came earlier is
    // not missed.
    const bool ready = state_->cv.wait_for(lock, timeout, [&] {
        state_->mu.assert_held();
        return !state_->items.empty() || state_->ended();
    });
    // Tested before the end of the stream, so the last messages are delivered ahead of Closed.
    if (!state_->items.empty()) {
        out = std::move(state_->items.front());
        state_->items.pop_front();
        return RecvStatus::Message;
    }
    return ready ? RecvStatus::Closed : RecvStatus::TimedOut;
}

RecvStatus QueueReceiver::try_recv(Message& out) {
    if (!state_) return RecvStatus::Closed;
    MutexLock lock(state_->mu);
    if (!state_->items.empty()) {
        out = std::move(state_->items.front());
        state_->items.pop_front();
        return RecvStatus::Message;
    }
    // TimedOut here means only that nothing is queued at the moment.
    return state_->ended() ? RecvStatus::Closed : RecvStatus::TimedOut;
}

QueueEnds make_client_queue(size_t capacity) {
    auto state = std::make_shared<detail::ClientQueueState>(capacity);
    return QueueEnds{QueueReceiver(state), QueueSender(state)};
}

// --- the bus ---

size_t EventBus::subscriber_count() const {
    // A client that has gone stays counted until a later publish fails to reach it.
    MutexLock lock(mu_);
    return subscribers_.size();
}

QueueEnds event_bus_subscribe(EventBus& bus, size_t capacity) {
    QueueEnds ends = make_client_queue(capacity);
    MutexLock lock(bus.mu_);
    // Stores a copy, so the queue now has two senders: the bus's and the one returned to the
    // caller. That is why dropping a client needs mark_dropped and not just the release of the
    // bus's end.
    bus.subscribers_.push_back(ends.sender);
    return ends;
}

void event_bus_publish(EventBus& bus, const std::vector<Message>& messages) {
    if (messages.empty()) return;
    // Held for the whole batch, so two publishers cannot interleave their batches in a queue.
    // Queue locks are taken inside this one; taking them in the reverse order elsewhere could
    // deadlock.
    MutexLock lock(bus.mu_);
    auto& subs = bus.subscribers_;
    size_t kept = 0;
    for (size_t i = 0; i < subs.size(); ++i) {
        bool reached = true;
        for (const Message& m : messages) {
            // Messages of the batch put before the failing one stay in the client's queue.
            if (!subs[i].try_put(m)) {
                reached = false;
                break;
            }
        }
        if (reached) {
            // Closes gaps in place and keeps the order: with A, B, C and B full, C moves to slot 1
            // and the list is cut to 2.
            if (kept != i) subs[kept] = std::move(subs[i]);
            ++kept;
        } else {
            // Must precede reset, which gives up the handle to the queue.
            subs[i].mark_dropped();
            subs[i].reset();
        }
    }
    subs.resize(kept);
}

// --- replies to one client ---

void publish_reply(const QueueSender& reply, const nlohmann::json& id, std::string_view cmd, bool ok,
                   std::string_view text) {
    // The nullptr becomes a JSON null, which leaves "data" out of the reply.
    publish_reply(reply, id, cmd, ok, text, nullptr);
}

void publish_reply(const QueueSender& reply, const nlohmann::json& id, std::string_view cmd, bool ok,
                   std::string_view text, const nlohmann::json& data) {
    // A request without an id has nothing to match a reply to, so none is sent.
    if (id.is_null()) return;
    nlohmann::json msg = nlohmann::json::object();
    msg["cmd"] = std::string(cmd);
    if (!data.is_null()) msg["data"] = data;
    msg["id"] = id;
    msg["ok"] = ok;
    msg["text"] = std::string(text);
    msg["type"] = "reply";
    (void)reply.try_put(make_message(json_text(msg)));  // a client gone or behind misses its reply, nothing else
}

}  // namespace corvane::web
