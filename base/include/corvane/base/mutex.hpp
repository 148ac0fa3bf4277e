// A mutex whose rules the compiler checks. A member a lock guards says so with
// GUARDED_BY, a function that runs with the lock held says REQUIRES, and
// clang's -Wthread-safety (an error in every clang build, the sanitizer builds
// among them) reports each access made without the lock. GCC reads the
// annotations as nothing.
//
//   Mutex mu_;
//   int queued_ GUARDED_BY(mu_) = 0;
//   CondVar changed_;
//
//   void push() { MutexLock l(mu_); ++queued_; changed_.notify_all(); }
//   bool wait_queued(Clock::time_point deadline) {
//       MutexLock l(mu_);
//       return changed_.wait_until(l, deadline, [&] { mu_.assert_held(); return queued_ > 0; });
//   }
//
// The analysis sees a lambda as a function of its own: a predicate or a
// callback run under the lock starts with the mutex's assert_held().
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define CORVANE_THREAD_ATTR(x) __attribute__((x))
#else
#define CORVANE_THREAD_ATTR(x)
#endif

#define CAPABILITY(x) CORVANE_THREAD_ATTR(capability(x))
#define SCOPED_CAPABILITY CORVANE_THREAD_ATTR(scoped_lockable)
#define GUARDED_BY(x) CORVANE_THREAD_ATTR(guarded_by(x))
#define PT_GUARDED_BY(x) CORVANE_THREAD_ATTR(pt_guarded_by(x))
#define REQUIRES(...) CORVANE_THREAD_ATTR(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) CORVANE_THREAD_ATTR(acquire_capability(__VA_ARGS__))
#define RELEASE(...) CORVANE_THREAD_ATTR(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) CORVANE_THREAD_ATTR(try_acquire_capability(__VA_ARGS__))
#define EXCLUDES(...) CORVANE_THREAD_ATTR(locks_excluded(__VA_ARGS__))
#define ASSERT_CAPABILITY(x) CORVANE_THREAD_ATTR(assert_capability(x))
#define RETURN_CAPABILITY(x) CORVANE_THREAD_ATTR(lock_returned(x))
#define NO_THREAD_SAFETY_ANALYSIS CORVANE_THREAD_ATTR(no_thread_safety_analysis)

namespace corvane {

class CAPABILITY("mutex") Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock() ACQUIRE() { mu_.lock(); }
    void unlock() RELEASE() { mu_.unlock(); }
    bool try_lock() TRY_ACQUIRE(true) { return mu_.try_lock(); }
    // Tells the analysis the lock is held where it cannot see it taken (a
    // lambda run under it); checks nothing at run time.
    void assert_held() const ASSERT_CAPABILITY(this) {}

private:
    friend class CondVar;
    std::mutex mu_;
};

// Holds a Mutex for its scope; unlock() lets it go early.
class SCOPED_CAPABILITY MutexLock {
public:
    explicit MutexLock(Mutex& mu) ACQUIRE(mu) : mu_(mu) { mu_.lock(); }
    ~MutexLock() RELEASE() {
        if (held_) mu_.unlock();
    }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

    void unlock() RELEASE() {
        mu_.unlock();
        held_ = false;
    }

private:
    friend class CondVar;
    Mutex& mu_;
    bool held_ = true;
};

// A condition variable over a MutexLock. Waits take a deadline and a
// predicate; the lock is held again when they return.
class CondVar {
public:
    void notify_one() noexcept { cv_.notify_one(); }
    void notify_all() noexcept { cv_.notify_all(); }

    // True once pred holds, false when the deadline passed first.
    template <class Clock, class Duration, class Pred>
    bool wait_until(MutexLock& lock, const std::chrono::time_point<Clock, Duration>& deadline, Pred pred) {
        std::unique_lock<std::mutex> l(lock.mu_.mu_, std::adopt_lock);
        bool met = cv_.wait_until(l, deadline, std::move(pred));
        l.release();
        return met;
    }
    // Without a deadline: only for a thread idle until woken, whose owner's
    // close wakes it.
    template <class Pred>
    void wait(MutexLock& lock, Pred pred) {
        std::unique_lock<std::mutex> l(lock.mu_.mu_, std::adopt_lock);
        cv_.wait(l, std::move(pred));
        l.release();
    }
    template <class Rep, class Period, class Pred>
    bool wait_for(MutexLock& lock, const std::chrono::duration<Rep, Period>& limit, Pred pred) {
        return wait_until(lock, std::chrono::steady_clock::now() + limit, std::move(pred));
    }

private:
    std::condition_variable cv_;
};

}  // namespace corvane
