/*
 * Runs submitted tasks on detached threads, adding threads on demand and letting them go when
 * idle. A submitted task is queued and, under the same lock, it is decided whether a waiting
 * thread is woken or a new one is counted in and spawned. The queue and the counters live in one
 * block that the pool and its threads own together.
 */
#include "corvane/gui/worker_pool.hpp"

#include "corvane/log/log.hpp"
#include "corvane/thread.hpp"

namespace corvane::gui {

struct WorkerPool::Shared {
    WorkerPoolOptions options;
    mutable Mutex mu;
    CondVar wake;
    std::deque<std::function<void()>> queue GUARDED_BY(mu);
    std::size_t workers GUARDED_BY(mu) = 0;
    std::size_t idle GUARDED_BY(mu) = 0;
};

WorkerPool::WorkerPool(WorkerPoolOptions options) : s_(std::make_shared<Shared>()) {
    // The order matters: core 0, max 0 becomes core 1 and then max 1, so there is room for a first
    // worker.
    if (options.core == 0) options.core = 1;
    if (options.max < options.core) options.max = options.core;
    s_->options = options;
}

std::size_t WorkerPool::workers() const {
    MutexLock lock(s_->mu);
    return s_->workers;
}

void WorkerPool::submit(std::function<void()> task) {
    bool grow = false;
    {
        MutexLock lock(s_->mu);
        s_->queue.push_back(std::move(task));
        // Grow only when no idle worker will take the task: a waiting dialog
        // must never hold up the next task.
        if (s_->idle < s_->queue.size() && s_->workers < s_->options.max) {
            // Counted before the thread exists, so that submits at the same time cannot pass max
            // together; a failed spawn takes it back.
            ++s_->workers;
            grow = true;
        }
    }
    if (grow) start_worker();
    else s_->wake.notify_one();
}

void WorkerPool::start_worker() {
    // The thread owns the block rather than the pool, so it can outlive the WorkerPool.
    auto s = s_;
    auto body = [s] {
        for (;;) {
            std::function<void()> task;
            {
                MutexLock lock(s->mu);
                if (s->queue.empty()) {
                    ++s->idle;
                    bool woke = s->wake.wait_for(lock, s->options.idle_timeout, [&] {
                        s->mu.assert_held();
                        return !s->queue.empty();
                    });
                    --s->idle;
                    if (!woke && s->workers > s->options.core) {
                        --s->workers;
                        return;
                    }
                    continue;
                }
                task = std::move(s->queue.front());
                s->queue.pop_front();
            }
            try {
                // Runs with the lock released, so other workers can take tasks meanwhile.
                task();
            } catch (const std::exception& e) {
                CV_ERROR("corvane::gui", "a task failed: {}", e.what());
            } catch (...) {
                CV_ERROR("corvane::gui", "a task failed");
            }
        }
    };
    auto t = spawn_thread("corvane-worker", body);
    if (!t.ok()) {
        CV_ERROR("corvane::gui", "{}", t.error());
        MutexLock lock(s->mu);
        --s->workers;
        return;
    }
    t->detach();
}

}  // namespace corvane::gui
