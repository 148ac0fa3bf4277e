/*
 * Gathers events from several threads until one take empties the queue, dropping the oldest when
 * full. A push that answers true obliges its caller to schedule that take.
 */
#include "corvane/gui/event_batch.hpp"

namespace corvane::gui {

bool EventBatch::push(std::string name, std::string payload) {
    MutexLock lock(mu_);
    if (queue_.size() >= capacity_) {
        queue_.pop_front();
        ++dropped_;
    }
    queue_.push_back(Event{std::move(name), std::move(payload)});
    if (scheduled_) return false;
    scheduled_ = true;
    return true;
}

EventBatch::Taken EventBatch::take() {
    std::deque<Event> queue;
    Taken out;
    {
        MutexLock lock(mu_);
        queue.swap(queue_);
        out.dropped = dropped_;
        dropped_ = 0;
        // Cleared under the same lock as the swap, so the next push schedules again.
        scheduled_ = false;
    }
    out.names.reserve(queue.size());
    out.payloads.reserve(queue.size());
    for (Event& e : queue) {
        out.names.push_back(std::move(e.name));
        out.payloads.push_back(std::move(e.payload));
    }
    return out;
}

}  // namespace corvane::gui
