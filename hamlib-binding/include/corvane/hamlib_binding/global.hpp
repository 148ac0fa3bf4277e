// The process-wide Hamlib state. Hamlib keeps its model table, debug settings
// and rig creation in global state that is not thread-safe, so everything that
// touches it runs under one lock; an open rig is used by its own rig thread
// without it.
#pragma once

#include <mutex>
#include <string>

namespace corvane::hamlib_binding {

// Proof that the caller holds the Hamlib lock; dropping it releases the lock.
// The lock is not re-entrant: code that holds a guard must not ask for another.
class HamlibGuard {
public:
    HamlibGuard(HamlibGuard&&) noexcept = default;
    HamlibGuard& operator=(HamlibGuard&&) noexcept = default;
    HamlibGuard(const HamlibGuard&) = delete;
    HamlibGuard& operator=(const HamlibGuard&) = delete;
    void unlock() { lock_.unlock(); }
    bool owns_lock() const { return lock_.owns_lock(); }

private:
    friend HamlibGuard hamlib_lock();
    explicit HamlibGuard(std::unique_lock<std::mutex> lock) : lock_(std::move(lock)) {}
    std::unique_lock<std::mutex> lock_;
};

// Takes the Hamlib lock. The first call in the process also initialises
// Hamlib: the debug callback, the debug level (warnings and worse), every
// backend, and the push-to-talk type of every registered model.
[[nodiscard]] HamlibGuard hamlib_lock();

// Hamlib's version text ("Hamlib 4.5.4 ..."); needs no lock.
std::string hamlib_version();

}  // namespace corvane::hamlib_binding
