// The async run time of the task commands: a pool of worker threads that grows
// when every worker is busy (a task may sit in a file dialog for minutes, or
// stop the engine for seconds) and shrinks back to its core when idle. Tasks
// are never awaited or cancelled; at exit the workers are left to the process
// end, never joined.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>

#include "corvane/mutex.hpp"

namespace corvane::gui {

struct WorkerPoolOptions {
    std::size_t core = 4;                            // workers kept while idle
    std::size_t max = 64;                            // beyond this, tasks queue
    std::chrono::milliseconds idle_timeout{30'000};  // an extra worker's idle life
};

class WorkerPool {
public:
    explicit WorkerPool(WorkerPoolOptions options = {});
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Starts the task on a free worker, a new one when none is free, or queues it.
    void submit(std::function<void()> task);

    std::size_t workers() const;

private:
    struct Shared;
    void start_worker();
    std::shared_ptr<Shared> s_;  // shared with the workers, which may outlive the pool
};

}  // namespace corvane::gui
