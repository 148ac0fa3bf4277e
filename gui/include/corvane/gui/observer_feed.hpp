// The observer's event feed: a thread that GETs "/events?format=ndjson" and
// queues every JSON line of the body. Local (the child's own address): it
// follows one stream, tells the child to quit when the child reports
// "finished", and ends for good when the stream ends or cannot be had after a
// short grace. Remote: it reconnects every 2 s until its control is stopped,
// reporting each problem once as {"text":notice,"type":"stderr"}.
#pragma once

#include <functional>
#include <memory>

#include "corvane/gui/observer_proc.hpp"
#include "corvane/gui/observer_queue.hpp"
#include "corvane/web/web_addr.hpp"

namespace corvane::gui {

// A body line longer than this without a line feed ends the stream: a peer
// that never sends one cannot make this program's memory grow.
inline constexpr std::size_t kMaxFeedLine = 16 * 1024 * 1024;

struct FeedStart {
    web::WebAddr addr;
    ObserverQueue::Sender queue;
    std::shared_ptr<FeedControl> control;
    bool remote = false;
    std::function<void()> finished;  // local feeds: the child's quit writer
    ObserverTimings timings;
};

void start_observer_feed(FeedStart feed);
// The thread's body, for tests that run it in place.
void observer_feed(FeedStart feed);

}  // namespace corvane::gui
