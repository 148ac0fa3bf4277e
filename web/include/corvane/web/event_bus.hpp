// One stream of JSON text messages fanned out to any number of event clients
// (/ws and /events), each through a bounded queue of its own.
//
// Lock order: a user that holds a lock of its own while it subscribes or
// publishes (the demo engine holds its state lock) takes that lock first and
// the bus lock inside it, never the reverse. The bus lock is held for a whole
// published batch and for each subscription; a queue's own lock is taken
// inside the bus lock and nothing is taken inside a queue's lock.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/mutex.hpp"

namespace corvane::web {

// One JSON value as text, serialised once by its publisher and shared by
// reference among every queue it is put into. Its WebSocket frame is encoded
// once as well, by the first /ws writer that sends it: a server's frames are
// unmasked, the same bytes for every client.
class MessageText : public std::string {
public:
    explicit MessageText(std::string text) : std::string(std::move(text)) {}
    // The text frame of this message; safe from any number of threads.
    const std::string& ws_frame() const;

private:
    mutable std::once_flag frame_once_;
    mutable std::string frame_;
};
using Message = std::shared_ptr<const MessageText>;
Message make_message(std::string text);

inline constexpr size_t kClientQueueCapacity = 4096;

namespace detail {
struct ClientQueueState;
}
class EventBus;
struct QueueEnds;

QueueEnds make_client_queue(size_t capacity = kClientQueueCapacity);
// A new client queue of `capacity` places, one sending end of it on the bus.
QueueEnds event_bus_subscribe(EventBus& bus, size_t capacity = kClientQueueCapacity);
// Puts the batch, in order, into every subscribed queue without waiting. A
// subscriber whose put fails (queue full, or its receiver gone) is removed at
// once and gets nothing more of this batch or any later one; its reader still
// gets what was queued before and then sees the queue end.
void event_bus_publish(EventBus& bus, const std::vector<Message>& messages);

// A sending end of a client queue. Copies are further sending ends; the queue
// counts as closed for its reader once every sending end is gone.
class QueueSender {
public:
    QueueSender() = default;  // no queue: every put fails
    QueueSender(const QueueSender& other);
    QueueSender(QueueSender&& other) noexcept;
    QueueSender& operator=(QueueSender other) noexcept;
    ~QueueSender();

    // Never waits: false when the queue is full or its receiver is gone.
    bool try_put(Message message) const;
    explicit operator bool() const { return state_ != nullptr; }
    void reset();  // releases this sending end

private:
    friend QueueEnds make_client_queue(size_t capacity);
    friend void event_bus_publish(EventBus& bus, const std::vector<Message>& messages);
    explicit QueueSender(std::shared_ptr<detail::ClientQueueState> state);
    void mark_dropped() const;
    std::shared_ptr<detail::ClientQueueState> state_;
};

enum class RecvStatus { Message, TimedOut, Closed };

// The one receiving end of a client queue (move-only). Dropping it makes every
// later put fail, which is how a finished stream leaves the bus.
class QueueReceiver {
public:
    QueueReceiver() = default;
    QueueReceiver(QueueReceiver&& other) noexcept;
    QueueReceiver& operator=(QueueReceiver&& other) noexcept;
    QueueReceiver(const QueueReceiver&) = delete;
    QueueReceiver& operator=(const QueueReceiver&) = delete;
    ~QueueReceiver();

    // Waits up to `timeout` for a message. Closed once the queue is empty and
    // either every sending end is gone or the bus has dropped this client
    // (messages queued before that are still handed out first).
    RecvStatus recv_for(std::chrono::milliseconds timeout, Message& out);
    // Never waits: Message, or TimedOut when nothing is waiting, or Closed.
    RecvStatus try_recv(Message& out);
    explicit operator bool() const { return state_ != nullptr; }
    void reset();

private:
    friend QueueEnds make_client_queue(size_t capacity);
    explicit QueueReceiver(std::shared_ptr<detail::ClientQueueState> state);
    std::shared_ptr<detail::ClientQueueState> state_;
};

struct QueueEnds {
    QueueReceiver receiver;
    QueueSender sender;
};

// The sending ends of every subscribed client, in the order of subscription.
class EventBus {
public:
    EventBus() = default;
    EventBus(const EventBus&) = delete;
    EventBus& operator=(const EventBus&) = delete;
    size_t subscriber_count() const;

private:
    friend QueueEnds event_bus_subscribe(EventBus& bus, size_t capacity);
    friend void event_bus_publish(EventBus& bus, const std::vector<Message>& messages);
    mutable Mutex mu_;
    std::vector<QueueSender> subscribers_ GUARDED_BY(mu_);
};

// Answers one client alone: {"cmd","data"?,"id","ok","text","type":"reply"}
// (sorted keys, "data" only when not null). Nothing when the id is null; a
// reply that does not fit is dropped without report.
void publish_reply(const QueueSender& reply, const nlohmann::json& id, std::string_view cmd, bool ok,
                   std::string_view text);
void publish_reply(const QueueSender& reply, const nlohmann::json& id, std::string_view cmd, bool ok,
                   std::string_view text, const nlohmann::json& data);

}  // namespace corvane::web
