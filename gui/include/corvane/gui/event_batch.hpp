// The events the window posts to its page, gathered between two flushes: the
// main loop hands the page everything that came within one frame in one call,
// rather than one call per message.
//
// Any thread pushes; the main loop takes. The queue is bounded: when the page
// (or the main loop) falls behind, the oldest events go first and are counted,
// so that a stalled page costs memory up to the bound and no more.
//
//   if (batch.push(name, payload)) schedule_flush();   // the first of a batch
//   auto taken = batch.take();                          // on the main loop
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include "corvane/mutex.hpp"

namespace corvane::gui {

// As many as the web server's client queue holds.
inline constexpr size_t kPageEventCapacity = 4096;

class EventBatch {
public:
    explicit EventBatch(size_t capacity = kPageEventCapacity) : capacity_(capacity) {}

    // Queues one event, dropping the oldest when full. True when it is the
    // first since the last take: the caller then schedules a flush.
    bool push(std::string name, std::string payload);

    struct Taken {
        std::vector<std::string> names;
        std::vector<std::string> payloads;
        size_t dropped = 0;  // the oldest events lost since the last take
    };
    // Everything queued, in order, and the count of what was dropped.
    Taken take();

private:
    struct Event {
        std::string name;
        std::string payload;
    };
    const size_t capacity_;
    Mutex mu_;  // held for one push or one take
    std::deque<Event> queue_ GUARDED_BY(mu_);
    size_t dropped_ GUARDED_BY(mu_) = 0;
    bool scheduled_ GUARDED_BY(mu_) = false;
};

}  // namespace corvane::gui
