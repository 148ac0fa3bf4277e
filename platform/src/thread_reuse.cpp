#include "corvane/thread_reuse.hpp"

#include <deque>

#include "corvane/mutex.hpp"
#include "corvane/thread.hpp"

namespace corvane {

namespace detail {

// Invariant under `mu`: a job is queued only while more threads wait than
// jobs are queued, so every queued job has a waiting thread to take it.
struct ThreadReuseState {
    std::string name;
    std::chrono::milliseconds idle_keep;
    Mutex mu;
    CondVar wake;
    std::deque<std::function<void()>> jobs GUARDED_BY(mu);
    size_t idle GUARDED_BY(mu) = 0;
    bool closing GUARDED_BY(mu) = false;
};

}  // namespace detail

namespace {

void worker(const std::shared_ptr<detail::ThreadReuseState>& st, std::function<void()> job) {
    while (job) {
        job();
        job = nullptr;
        MutexLock lock(st->mu);
        ++st->idle;
        st->wake.wait_for(lock, st->idle_keep, [&] {
            st->mu.assert_held();
            return !st->jobs.empty() || st->closing;
        });
        --st->idle;
        if (!st->jobs.empty()) {
            job = std::move(st->jobs.front());
            st->jobs.pop_front();
        }
    }
}

}  // namespace

ThreadReuse::ThreadReuse(std::string name, std::chrono::milliseconds idle_keep)
    : state_(std::make_shared<detail::ThreadReuseState>()) {
    state_->name = std::move(name);
    state_->idle_keep = idle_keep;
}

ThreadReuse::~ThreadReuse() {
    {
        MutexLock lock(state_->mu);
        state_->closing = true;
    }
    state_->wake.notify_all();
}

Status ThreadReuse::run(std::function<void()> job) {
    {
        MutexLock lock(state_->mu);
        if (!state_->closing && state_->idle > state_->jobs.size()) {
            state_->jobs.push_back(std::move(job));
            lock.unlock();
            // Woken outside the lock, so the thread does not wake only to wait for it.
            state_->wake.notify_one();
            return {};
        }
    }
    // thread-name: the pool's owner names it
    auto t = spawn_thread(state_->name, [st = state_, job = std::move(job)]() mutable { worker(st, std::move(job)); });
    if (!t) return std::move(t).take_error();
    t->detach();
    return {};
}

size_t ThreadReuse::idle_threads() const {
    MutexLock lock(state_->mu);
    return state_->idle;
}

}  // namespace corvane
