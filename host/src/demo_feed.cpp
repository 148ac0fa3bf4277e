/*
 * Drives the demo: each round sleeps, advances the state by one pass under its lock, then
 * publishes the messages that pass produced.
 */
#include "corvane/host/demo_feed.hpp"

#include <thread>

#include "corvane/web/event_bus.hpp"

namespace corvane::host {

void demo_feed_loop(const std::shared_ptr<std::atomic<bool>>& stop, const std::shared_ptr<SharedDemoState>& shared,
                    const std::shared_ptr<web::EventBus>& bus, std::chrono::milliseconds period) {
    uint64_t pass = 0;
    DemoOut out;
    std::vector<web::Message> batch;
    // The flag is read once per round, so a stop can take a full period and one last pass.
    while (!stop->load()) {
        std::this_thread::sleep_for(period);
        out.clear();
        {
            MutexLock lock(shared->mu);
            double x = demo_uptime(shared->state);
            // Counting starts at 1.
            demo_feed_pass(shared->state, x, ++pass, out);
        }
        // Published outside the state lock: lock order is state, then bus.
        batch.clear();
        for (auto& m : out) batch.push_back(web::make_message(std::move(m)));
        web::event_bus_publish(*bus, batch);
    }
}

}  // namespace corvane::host
