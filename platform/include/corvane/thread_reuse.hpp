// Named threads that are kept for the next job once their job ends: a server
// that runs one thread per connection then pays for starting a thread only
// when more connections are live than ever before (within the idle time),
// not for every connection.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "corvane/base/result.hpp"

namespace corvane {

namespace detail {
struct ThreadReuseState;
}

class ThreadReuse {
public:
    // Threads are named `name` (through spawn_thread); one that has waited
    // `idle_keep` without a job ends.
    explicit ThreadReuse(std::string name, std::chrono::milliseconds idle_keep = std::chrono::seconds(10));
    ~ThreadReuse();  // idle threads end; running jobs finish on their own
    ThreadReuse(const ThreadReuse&) = delete;
    ThreadReuse& operator=(const ThreadReuse&) = delete;

    // Runs `job` on an idle thread at once, or on a new thread; the error of
    // spawn_thread when none can be started. Every job gets a thread of its
    // own: jobs never wait for one another.
    Status run(std::function<void()> job);

    size_t idle_threads() const;

private:
    std::shared_ptr<detail::ThreadReuseState> state_;
};

}  // namespace corvane
