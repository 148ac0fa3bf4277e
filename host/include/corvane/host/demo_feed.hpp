// The feed: every 50 ms one pass runs the tick, builds the spectrum row and,
// every fifth pass, the status; the pass's messages are published after the
// state lock is released.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

#include "corvane/host/demo_messages.hpp"
#include "corvane/host/demo_state.hpp"
#include "corvane/host/demo_tick.hpp"
#include "corvane/mutex.hpp"

namespace corvane::web {
class EventBus;
}

namespace corvane::host {

// The state and the mutex that guards it, shared by the feed thread and the
// event source.
struct SharedDemoState {
    Mutex mu;
    DemoState state GUARDED_BY(mu);
};

// One pass at x (the caller holds the state lock); `pass` counts from 1.
void demo_feed_pass(DemoState& s, double x, uint64_t pass, DemoOut& out);

// Body of the thread "corvane-demo": passes every `period` (measured from the
// end of the previous pass) until `stop` is set; checks it before the first
// pass and after every publish.
void demo_feed_loop(const std::shared_ptr<std::atomic<bool>>& stop, const std::shared_ptr<SharedDemoState>& state,
                    const std::shared_ptr<web::EventBus>& bus,
                    std::chrono::milliseconds period = std::chrono::milliseconds(50));

}  // namespace corvane::host
