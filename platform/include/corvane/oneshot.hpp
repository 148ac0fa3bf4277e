// A one-shot reply channel: one side sends a value or closes the channel
// without one, the other waits for either with a deadline. The first send or
// close counts; later ones change nothing. Shared through a shared_ptr by the
// two sides.
//
//   auto reply = std::make_shared<Oneshot<int>>();
//   queue.push([reply] { reply->send(42); });
//   std::optional<int> got;
//   if (reply->wait_until(deadline, got) == OneshotWait::Got) use(*got);
#pragma once

#include <chrono>
#include <optional>
#include <utility>

#include "corvane/mutex.hpp"

namespace corvane {

enum class OneshotWait { Got, Closed, TimedOut };

template <class T>
class Oneshot {
public:
    void send(T value) { finish(std::optional<T>(std::move(value))); }
    void close() { finish(std::nullopt); }

    // Got (with the value moved into `out`), Closed when the sender went
    // without sending, TimedOut when neither came by the deadline.
    template <class Clock, class Duration>
    OneshotWait wait_until(const std::chrono::time_point<Clock, Duration>& deadline, std::optional<T>& out) {
        MutexLock lock(mu_);
        if (!done_.wait_until(lock, deadline, [&] {
                mu_.assert_held();
                return closed_;
            }))
            return OneshotWait::TimedOut;
        if (!value_) return OneshotWait::Closed;
        out = std::move(value_);
        return OneshotWait::Got;
    }

private:
    void finish(std::optional<T> value) {
        {
            MutexLock lock(mu_);
            if (closed_) return;
            value_ = std::move(value);
            closed_ = true;
        }
        done_.notify_all();
    }

    Mutex mu_;
    CondVar done_;
    std::optional<T> value_ GUARDED_BY(mu_);
    bool closed_ GUARDED_BY(mu_) = false;
};

}  // namespace corvane
