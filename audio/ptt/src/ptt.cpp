#include "corvane/audio/ptt/ptt.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include "corvane/base/text.hpp"
#include "corvane/log/log.hpp"
#include "corvane/signal_stack.hpp"
#include "corvane/thread.hpp"
#include "ptt_registry.hpp"

namespace corvane::audio {

namespace detail {
PttRegistry& ptt_registry() {
    static auto* registry = new PttRegistry;  // never destroyed: the crash path may run during exit
    return *registry;
}
}  // namespace detail

WatchedPtt::~WatchedPtt() {
    {
        // Waits out a callback under way: none runs once this returns.
        std::lock_guard gate(shared_->callback_mu);
        shared_->dropped = true;
    }
    std::lock_guard lock(shared_->mu);
    if (shared_->keyed_since) {
        // Going away: the error has nobody to go to; the method's own
        // release on destruction tries once more.
        auto released = shared_->inner->key(false);
        if (!released.ok()) CV_DEBUG("corvane_audio::ptt", "ptt: release on drop failed: {}", released.error());
        shared_->keyed_since.reset();
    }
}

IoStatus WatchedPtt::key(bool on) {
    std::lock_guard lock(shared_->mu);
    auto r = shared_->inner->key(on);
    if (on) {
        if (r.ok() && !shared_->keyed_since) shared_->keyed_since = std::chrono::steady_clock::now();
    } else if (r.ok()) {
        shared_->keyed_since.reset();
    }
    return r;
}

double WatchedPtt::lead() const {
    std::lock_guard lock(shared_->mu);
    return shared_->inner->lead();
}
double WatchedPtt::tail() const {
    std::lock_guard lock(shared_->mu);
    return shared_->inner->tail();
}
double WatchedPtt::latency() const {
    std::lock_guard lock(shared_->mu);
    return shared_->inner->latency();
}
std::string WatchedPtt::describe() const {
    std::lock_guard lock(shared_->mu);
    auto inner = shared_->inner->describe();
    if (max_ > 0) return fmt::format("{}, max {} s", inner, text::format_float(max_));
    return inner;
}
IoResult<std::string> WatchedPtt::status() {
    std::lock_guard lock(shared_->mu);
    return shared_->inner->status();
}
void WatchedPtt::note_key_at(double t) {
    std::lock_guard lock(shared_->mu);
    shared_->inner->note_key_at(t);
}
void WatchedPtt::note_release_at(double t) {
    std::lock_guard lock(shared_->mu);
    shared_->inner->note_release_at(t);
}
bool WatchedPtt::keyed() const {
    std::lock_guard lock(shared_->mu);
    return shared_->keyed_since.has_value();
}

std::chrono::nanoseconds watchdog_period(double max) {
    double secs = std::min(0.1, std::max(0.005, max / 20));
    return std::chrono::nanoseconds(static_cast<int64_t>(std::llround(secs * 1e9)));
}

Result<std::shared_ptr<WatchedPtt>> register_ptt(std::unique_ptr<Ptt> method, double max,
                                                 PttReleaseCallback on_release) {
    auto shared = std::make_shared<PttShared>();
    shared->inner = std::move(method);
    install_ptt_panic_hook();
    // Named threads have one already; this covers the main thread and any
    // other thread that keys, so a stack overflow there still releases.
    ensure_signal_stack();
    {
        auto& reg = detail::ptt_registry();
        std::lock_guard lock(reg.mu);
        std::erase_if(reg.entries, [](const auto& e) { return e.expired(); });
        reg.entries.push_back(shared);
    }
    if (max > 0) {  // NaN compares false: no limit
        auto thread = spawn_thread("corvane-ptt-watchdog",
                                   [weak = std::weak_ptr(shared), max, cb = std::move(on_release)]() mutable {
                                       detail::ptt_watchdog(std::move(weak), max, std::move(cb));
                                   });
        if (!thread.ok()) return fail("spawn the PTT watchdog");
        thread->detach();  // it ends by itself within one period of the state going
    }
    return std::make_shared<WatchedPtt>(std::move(shared), max);
}

namespace {

// Takes a share of every live entry; the registry is unlocked again before
// any push-to-talk is touched. Nothing when the registry is held.
std::vector<std::shared_ptr<PttShared>> take_live_entries() {
    std::vector<std::shared_ptr<PttShared>> taken;
    auto& reg = detail::ptt_registry();
    std::unique_lock lock(reg.mu, std::try_to_lock);
    if (!lock.owns_lock()) return taken;
    taken.reserve(reg.entries.size());
    for (const auto& e : reg.entries)
        if (auto s = e.lock()) taken.push_back(std::move(s));
    return taken;
}

void release_locked(PttShared& s) {
    if (!s.keyed_since) return;
    // A refused release is not reported from here: the method's own drop
    // tries once more, and nothing else can be done for this one.
    (void)s.inner->key(false);
    s.keyed_since.reset();
}

}  // namespace

void release_all_ptts() {
    for (auto& s : take_live_entries()) {
        std::unique_lock lock(s->mu, std::try_to_lock);
        if (!lock.owns_lock()) continue;  // held, perhaps by the failing thread itself
        release_locked(*s);
    }
}

void release_all_ptts_before(std::chrono::steady_clock::time_point deadline) {
    std::vector<std::shared_ptr<PttShared>> taken;
    {
        auto& reg = detail::ptt_registry();
        std::unique_lock lock(reg.mu, std::defer_lock);
        if (!lock.try_lock()) {
            // A registration holds it for a moment only; wait for it briefly.
            while (std::chrono::steady_clock::now() < deadline && !lock.try_lock())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (!lock.owns_lock()) return;
        }
        for (const auto& e : reg.entries)
            if (auto s = e.lock()) taken.push_back(std::move(s));
    }
    for (auto& s : taken) {
        // Polled rather than try_lock_until: the same bounded wait, on the
        // plain lock calls that ThreadSanitizer follows (it misses the
        // clock-based timed lock of glibc).
        std::unique_lock lock(s->mu, std::defer_lock);
        while (!lock.try_lock() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!lock.owns_lock()) {
            CV_WARN("corvane_audio::ptt", "ptt: still in use at exit, not released");
            continue;
        }
        release_locked(*s);
    }
}

}  // namespace corvane::audio
