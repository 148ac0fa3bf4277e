// The queue of one observer run: any number of senders (the stderr reader,
// the feed, the demo feed), one receiver (the run's watcher). Unbounded, so a
// sender never waits. An entry is a message (any JSON value) or the end
// mark; the receiver sees the queue closed once no sender is left.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace corvane::gui {

class ObserverQueue {
    struct Shared {
        std::mutex mu;
        std::condition_variable cv;
        std::deque<std::optional<nlohmann::json>> entries;  // nullopt: the end mark
        std::size_t senders = 0;
        bool receiver_gone = false;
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

    static std::pair<Sender, Receiver> make() {
        auto s = std::make_shared<Shared>();
        return {Sender(s), Receiver(s)};
    }
};

}  // namespace corvane::gui
