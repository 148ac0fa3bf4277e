#include "corvane/audio/ptt/ptt.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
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

void forget_unreleased(const PttShared* state) {
    std::shared_ptr<PttShared> last;  // dropped after the lock: it may be the last share
    auto& reg = ptt_registry();
    MutexLock lock(reg.mu);
    auto it =
        std::find_if(reg.unreleased.begin(), reg.unreleased.end(), [state](const auto& s) { return s.get() == state; });
    if (it == reg.unreleased.end()) return;
    last = std::move(*it);
    reg.unreleased.erase(it);
}
}  // namespace detail

namespace {
// Set once the exit sequence or the failure hook has begun; read by every key.
std::atomic<bool> g_keying_ended{false};
}  // namespace

void end_ptt_keying() { g_keying_ended.store(true); }
bool ptt_keying_ended() { return g_keying_ended.load(); }
void detail::reopen_ptt_keying() { g_keying_ended.store(false); }

WatchedPtt::~WatchedPtt() {
    {
        // Waits out a callback under way: none runs once this returns.
        MutexLock gate(shared_->callback_mu);
        shared_->dropped = true;
    }
    bool unreleased = false;
    {
        MutexLock lock(shared_->mu);
        if (shared_->keyed_since) {
            auto released = shared_->inner->key(false);
            if (released.ok()) {
                shared_->keyed_since.reset();
            } else {
                // The line may still be keyed: the state stays registered and
                // watched rather than going with its owner.
                CV_WARN("corvane_audio::ptt", "ptt: release on drop failed: {}: kept until a release works",
                        released.error());
                unreleased = true;
            }
        }
    }
    if (unreleased) {
        auto& reg = detail::ptt_registry();
        MutexLock lock(reg.mu);
        reg.unreleased.push_back(shared_);
    }
}

IoStatus WatchedPtt::key(bool on) {
    MutexLock lock(shared_->mu);
    // Checked under the lock: the exit's release waits for a key under way,
    // and every key after the close is refused before anything is sent.
    if (on && ptt_keying_ended()) return io_error(IoKind::Other, kKeyingEnded);
    auto r = shared_->inner->key(on);
    if (on) {
        if (r.ok() || key_unconfirmed(r.failure())) {
            if (!shared_->keyed_since) shared_->keyed_since = std::chrono::steady_clock::now();
            shared_->cut_after.reset();
        }
    } else if (r.ok()) {
        shared_->keyed_since.reset();
    }
    return r;
}

double WatchedPtt::lead() const {
    MutexLock lock(shared_->mu);
    return shared_->inner->lead();
}
double WatchedPtt::tail() const {
    MutexLock lock(shared_->mu);
    return shared_->inner->tail();
}
double WatchedPtt::latency() const {
    MutexLock lock(shared_->mu);
    return shared_->inner->latency();
}
std::string WatchedPtt::describe() const {
    MutexLock lock(shared_->mu);
    auto inner = shared_->inner->describe();
    if (max_ > 0) return fmt::format("{}, max {} s", inner, text::format_float(max_));
    return inner;
}
IoResult<std::string> WatchedPtt::status() {
    MutexLock lock(shared_->mu);
    return shared_->inner->status();
}
void WatchedPtt::note_key_at(double t) {
    MutexLock lock(shared_->mu);
    shared_->inner->note_key_at(t);
}
void WatchedPtt::note_release_at(double t) {
    MutexLock lock(shared_->mu);
    shared_->inner->note_release_at(t);
}
bool WatchedPtt::keyed() const {
    MutexLock lock(shared_->mu);
    return shared_->keyed_since.has_value();
}
std::optional<double> WatchedPtt::cut_after() const {
    MutexLock lock(shared_->mu);
    return shared_->cut_after;
}

std::chrono::nanoseconds watchdog_period(double max) {
    double secs = std::min(0.1, std::max(0.005, max / 20));
    return std::chrono::nanoseconds(static_cast<int64_t>(std::llround(secs * 1e9)));
}

Result<std::shared_ptr<WatchedPtt>> register_ptt(std::unique_ptr<Ptt> method, double max,
                                                 PttReleaseCallback on_release) {
    auto shared = std::make_shared<PttShared>(std::move(method));
    install_ptt_panic_hook();
    // Named threads have one already; this covers the main thread and any
    // other thread that keys, so a stack overflow there still releases.
    ensure_signal_stack();
    {
        auto& reg = detail::ptt_registry();
        MutexLock lock(reg.mu);
        std::erase_if(reg.entries, [](const auto& e) { return e.expired(); });
        reg.entries.push_back(shared);
        reg.signal_shares.reserve(reg.signal_shares.size() + reg.entries.size());
    }
    if (max > 0) {  // NaN compares false: no limit
        auto thread = spawn_thread("corvane-ptt-dog", [weak = std::weak_ptr(shared), max, cb = std::move(on_release)] {
            detail::ptt_watchdog(weak, max, cb);
        });
        if (!thread.ok()) return fail("spawn the PTT watchdog");
        thread->detach();  // it ends by itself within one period of the state going
    }
    return std::make_shared<WatchedPtt>(std::move(shared), max);
}

namespace {

// Tries `mu` every millisecond until the deadline; true with it held.
bool lock_before(Mutex& mu, std::chrono::steady_clock::time_point deadline) TRY_ACQUIRE(true, mu) {
    while (!mu.try_lock()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Takes a share of every live entry; the registry is unlocked again before
// any push-to-talk is touched. Nothing when the registry is held.
std::vector<std::shared_ptr<PttShared>> take_live_entries() {
    std::vector<std::shared_ptr<PttShared>> taken;
    auto& reg = detail::ptt_registry();
    if (!reg.mu.try_lock()) return taken;
    taken.reserve(reg.entries.size());
    for (const auto& e : reg.entries)
        if (auto s = e.lock()) taken.push_back(std::move(s));
    reg.mu.unlock();
    return taken;
}

// A refused release is not reported from here. The exit keeps such a line
// marked keyed, so that its last step tries again; the failure hook lets it
// go (the failing thread may be the one the release needs, the rig thread).
void release_locked(PttShared& s, bool keep_if_refused) REQUIRES(s.mu) {
    if (!s.keyed_since) return;
    if (s.inner->key(false).ok() || !keep_if_refused) s.keyed_since.reset();
}

}  // namespace

void release_all_ptts_in_signal() {
    auto& reg = detail::ptt_registry();
    // Held throughout, so that no registration moves the reserved room; the
    // push-to-talk locks are only tried, and no holder of one waits for this.
    if (!reg.mu.try_lock()) return;
    for (const auto& e : reg.entries) {
        if (reg.signal_shares.size() == reg.signal_shares.capacity()) break;
        if (auto s = e.lock()) reg.signal_shares.push_back(std::move(s));
    }
    for (auto& s : reg.signal_shares) {
        if (!s->mu.try_lock()) continue;  // held, perhaps by the thread the signal stopped
        if (s->keyed_since) s->inner->release_in_signal();
        s->keyed_since.reset();
        s->mu.unlock();
    }
    reg.mu.unlock();
}

void release_all_ptts() {
    for (auto& s : take_live_entries()) {
        if (!s->mu.try_lock()) continue;  // held, perhaps by the failing thread itself
        release_locked(*s, false);
        s->mu.unlock();
    }
}

void release_all_ptts_before(std::chrono::steady_clock::time_point deadline) {
    std::vector<std::shared_ptr<PttShared>> taken;
    {
        auto& reg = detail::ptt_registry();
        // A registration holds it for a moment only; wait for it briefly.
        if (!lock_before(reg.mu, deadline)) return;
        for (const auto& e : reg.entries)
            if (auto s = e.lock()) taken.push_back(std::move(s));
        reg.mu.unlock();
    }
    for (auto& s : taken) {
        // Polled rather than try_lock_until: the same bounded wait, on the
        // plain lock calls that ThreadSanitizer follows (it misses the
        // clock-based timed lock of glibc).
        if (!lock_before(s->mu, deadline)) {
            CV_WARN("corvane_audio::ptt", "ptt: still in use at exit, not released");
            continue;
        }
        release_locked(*s, true);
        s->mu.unlock();
    }
}

}  // namespace corvane::audio
