/*
 * Carries JSON messages from several senders to one receiver through a bounded queue. A full queue
 * drops its oldest message instead of making the sender wait, and the receiver gets one notice
 * with the count. An empty entry marks the end; separately, the queue counts as closed once it is
 * drained and no sender remains.
 */
#include "corvane/gui/observer_queue.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace corvane::gui {

void ObserverQueue::Sender::add() {
    if (!s_) return;
    MutexLock lock(s_->mu);
    ++s_->senders;
}

void ObserverQueue::Sender::release() {
    if (!s_) return;
    {
        MutexLock lock(s_->mu);
        --s_->senders;
    }
    s_->cv.notify_all();
    // Without its state a second release() does nothing, so the count is not lowered twice.
    s_.reset();
}

nlohmann::json dropped_notice(std::size_t count) {
    nlohmann::json m = nlohmann::json::object();
    m["text"] = fmt::format("observer: {} message{} dropped: they came faster than they could be shown", count,
                            count == 1 ? " was" : "s were");
    m["type"] = "stderr";
    return m;
}

bool ObserverQueue::Sender::put(std::optional<nlohmann::json> entry) {
    if (!s_) return false;
    std::optional<nlohmann::json> oldest;  // destroyed after the lock is let go
    {
        MutexLock lock(s_->mu);
        if (s_->receiver_gone) return false;
        // Only messages count towards the capacity; an end mark is neither refused nor dropped.
        // With a capacity of 3 and 3 waiting, a fourth message removes the oldest, so messages
        // goes 3, 2, 3 and dropped rises by one. The capacity must be at least 1, or there would
        // be nothing to remove.
        if (entry && s_->messages >= s_->capacity) {
            auto it = std::find_if(s_->entries.begin(), s_->entries.end(), [](const auto& e) { return e.has_value(); });
            oldest = std::move(*it);
            s_->entries.erase(it);
            --s_->messages;
            ++s_->dropped;
        }
        if (entry) ++s_->messages;
        s_->entries.push_back(std::move(entry));
    }
    s_->cv.notify_all();
    return true;
}

ObserverQueue::Receiver::~Receiver() {
    if (!s_) return;
    MutexLock lock(s_->mu);
    s_->receiver_gone = true;
    s_->entries.clear();
}

ObserverQueue::Got ObserverQueue::Receiver::next(nlohmann::json& out, std::chrono::milliseconds wait) {
    MutexLock lock(s_->mu);
    if (!s_->cv.wait_for(lock, wait, [&] {
            s_->mu.assert_held();
            return !s_->entries.empty() || s_->senders == 0;
        }))
        return Got::TimedOut;
    // Tested before the sender count matters: what is still queued is delivered even after the
    // last sender has gone.
    if (s_->entries.empty()) return Got::Closed;
    // The dropped messages were the oldest: the notice comes before what is left.
    if (s_->dropped > 0) {
        out = dropped_notice(s_->dropped);
        s_->dropped = 0;
        return Got::Message;
    }
    auto entry = std::move(s_->entries.front());
    s_->entries.pop_front();
    if (!entry) return Got::End;
    --s_->messages;
    out = std::move(*entry);
    return Got::Message;
}

}  // namespace corvane::gui
