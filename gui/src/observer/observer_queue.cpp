#include "corvane/gui/observer_queue.hpp"

namespace corvane::gui {

void ObserverQueue::Sender::add() {
    if (!s_) return;
    std::lock_guard lock(s_->mu);
    ++s_->senders;
}

void ObserverQueue::Sender::release() {
    if (!s_) return;
    {
        std::lock_guard lock(s_->mu);
        --s_->senders;
    }
    s_->cv.notify_all();
    s_.reset();
}

bool ObserverQueue::Sender::put(std::optional<nlohmann::json> entry) {
    if (!s_) return false;
    {
        std::lock_guard lock(s_->mu);
        if (s_->receiver_gone) return false;
        s_->entries.push_back(std::move(entry));
    }
    s_->cv.notify_all();
    return true;
}

ObserverQueue::Receiver::~Receiver() {
    if (!s_) return;
    std::lock_guard lock(s_->mu);
    s_->receiver_gone = true;
    s_->entries.clear();
}

ObserverQueue::Got ObserverQueue::Receiver::next(nlohmann::json& out, std::chrono::milliseconds wait) {
    std::unique_lock lock(s_->mu);
    if (!s_->cv.wait_for(lock, wait, [&] { return !s_->entries.empty() || s_->senders == 0; })) return Got::TimedOut;
    if (s_->entries.empty()) return Got::Closed;
    auto entry = std::move(s_->entries.front());
    s_->entries.pop_front();
    if (!entry) return Got::End;
    out = std::move(*entry);
    return Got::Message;
}

}  // namespace corvane::gui
