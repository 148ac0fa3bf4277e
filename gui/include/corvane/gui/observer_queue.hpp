// The queue of one observer run: any number of senders (the stderr reader,
// the feed, the demo feed), one receiver (the run's watcher). A sender never
// waits: once the queue holds kObserverQueueCapacity messages, each new one
// drops the oldest, and the receiver is told how many went, in one notice
// {"text":"...","type":"stderr"} where they were. An entry is a message (any
// JSON value) or the end mark (never dropped); the receiver sees the queue
// closed once no sender is left.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <utility>

#include "corvane/mutex.hpp"

namespace corvane::gui {

// As many messages as the web bus keeps for one client: a feed that floods
// faster than the window takes its batches costs this much and no more.
inline constexpr std::size_t kObserverQueueCapacity = 4096;

// The notice that stands for `count` messages dropped.
nlohmann::json dropped_notice(std::size_t count);

class ObserverQueue {
    struct Shared {
        Mutex mu;
        CondVar cv;
        std::deque<std::optional<nlohmann::json>> entries GUARDED_BY(mu);  // nullopt: the end mark
        std::size_t messages GUARDED_BY(mu) = 0;                           // entries that are not end marks
        std::size_t dropped GUARDED_BY(mu) = 0;                            // not yet told to the receiver
        // Set before the queue is shared, read only after.
        std::size_t capacity = kObserverQueueCapacity;
        std::size_t senders GUARDED_BY(mu) = 0;
        bool receiver_gone GUARDED_BY(mu) = false;
    };

public:
    class Sender {
    public:
        Sender() = default;
        Sender(const Sender& o) : s_(o.s_) { add(); }
        Sender(Sender&& o) noexcept : s_(std::move(o.s_)) {}
        Sender& operator=(Sender o) {
            std::swap(s_, o.s_);
            return *this;
        }
        ~Sender() { release(); }
        // False once the receiver is gone (the message is dropped).
        bool send(nlohmann::json message) { return put(std::move(message)); }
        bool end() { return put(std::nullopt); }
        void release();

    private:
        friend class ObserverQueue;
        explicit Sender(std::shared_ptr<Shared> s) : s_(std::move(s)) { add(); }
        void add();
        bool put(std::optional<nlohmann::json> entry);
        std::shared_ptr<Shared> s_;
    };

    enum class Got { Message, End, Closed, TimedOut };

    class Receiver {
    public:
        Receiver(Receiver&&) = default;
        ~Receiver();
        Got next(nlohmann::json& out, std::chrono::milliseconds wait);

    private:
        friend class ObserverQueue;
        explicit Receiver(std::shared_ptr<Shared> s) : s_(std::move(s)) {}
        std::shared_ptr<Shared> s_;
    };

    static std::pair<Sender, Receiver> make(std::size_t capacity = kObserverQueueCapacity) {
        auto s = std::make_shared<Shared>();
        s->capacity = capacity ? capacity : 1;
        return {Sender(s), Receiver(s)};
    }
};

}  // namespace corvane::gui
