// A value behind its own lock, for state shared between threads that is read
// and written whole or changed in one short step: the lock is held only for
// the copy or the step, never across a call out.
//
//   Guarded<std::optional<Clock::time_point>> key_at;
//   key_at.set(Clock::now());
//   auto at = key_at.get();
//   key_at.with([](auto& v) { v.reset(); });
#pragma once

#include <utility>

#include "corvane/mutex.hpp"

namespace corvane {

template <class T>
class Guarded {
public:
    Guarded() = default;
    explicit Guarded(T value) : value_(std::move(value)) {}
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    T get() const {
        MutexLock lock(mu_);
        return value_;
    }
    void set(T value) {
        MutexLock lock(mu_);
        value_ = std::move(value);
    }
    // f(T&) under the lock; its answer is returned.
    template <class F>
    auto with(F f) {
        MutexLock lock(mu_);
        return f(value_);
    }

private:
    mutable Mutex mu_;
    T value_ GUARDED_BY(mu_){};
};

}  // namespace corvane
