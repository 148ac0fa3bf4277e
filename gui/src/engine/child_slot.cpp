/*
 * Holds at most one spawned child process together with its stdin pipe, and lets both go as a
 * pair. hold fills the slot; while it is empty the queries answer as for no child, without an
 * error. running and reap empty it once the child is seen to have ended.
 */
#include "corvane/gui/child_slot.hpp"

namespace corvane::gui {

void ChildSlot::hold(SpawnedChild& spawned) {
    child_ = spawned.child;
    stdin_ = std::move(spawned.stdin_pipe);
}

std::optional<pid_t> ChildSlot::pid() const {
    if (!child_) return std::nullopt;
    return child_->pid();
}

bool ChildSlot::running() {
    if (!child_) return false;
    auto r = child_->try_wait();
    // A failed query counts as ended here, while reap keeps the child for a later look.
    if (r.ok() && !*r) return true;
    release();
    return false;
}

IoResult<std::optional<int>> ChildSlot::try_wait() {
    if (!child_) return std::optional<int>{};
    return child_->try_wait();
}

IoResult<std::optional<int>> ChildSlot::reap() {
    auto r = try_wait();
    if (r.ok() && *r) release();
    return r;
}

void ChildSlot::write_quit() { write_quit_line(stdin_); }

void ChildSlot::release() {
    child_.reset();
    stdin_.reset();
}

std::pair<std::shared_ptr<ChildProcess>, UniqueFd> ChildSlot::take() {
    std::pair<std::shared_ptr<ChildProcess>, UniqueFd> out{std::move(child_), std::move(stdin_)};
    release();
    return out;
}

IoStatus ChildSlot::kill_group() {
    if (!child_) return {};
    return child_->kill_group();
}

}  // namespace corvane::gui
