// Push-to-talk: every way of keying the transmitter is one `Ptt`, and every
// one the program uses is wrapped by `register_ptt`, which watches it:
//   - a watchdog thread releases a transmitter keyed longer than its limit;
//   - the failure hook (a thread's escaped exception, std::terminate, a crash
//     signal) releases every registered push-to-talk before anything else;
//   - the exit sequence closes keying for good, then releases every one of
//     them (first and once more as its last step).
// A key whose answer never came (`IoKind::Unanswered`) may have keyed the
// transmitter: it is watched and released like one that worked, and a
// push-to-talk whose release was never confirmed stays registered after its
// owner lets go, until a release works or the process ends.
//
//   auto ptt = TRY(SerialPtt::open("/dev/ttyUSB0", SerialLine::Rts, false, 0.05, 0.02));
//   auto watched = TRY(register_ptt(std::move(ptt), cfg.ptt.max));
//   TRY(watched->key(true));  ... play ...  TRY(watched->key(false));
//
// Lock order: the registry's mutex is never held while a push-to-talk's own
// mutex is taken; the failure path only ever tries locks.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "corvane/io_error.hpp"
#include "corvane/mutex.hpp"

namespace corvane::audio {

// The interface of every method. The order of the operations is fixed (other
// methods, the CAT one among them, implement exactly these, in this order).
// A method is used by one thread at a time; `WatchedPtt` enforces it.
class Ptt {
public:
    virtual ~Ptt() = default;
    // 1. Key (true) or release (false) the transmitter now.
    virtual IoStatus key(bool on) = 0;
    // 2. Seconds the transmitter is keyed before the first sample.
    virtual double lead() const = 0;
    // 3. Seconds it stays keyed after the last sample has played.
    virtual double tail() const = 0;
    // 4. Seconds between the key command and the transmitter keying; the
    //    caller keys lead + latency before the first sample.
    virtual double latency() const = 0;
    // 5. One line naming the method, its device and its timing.
    virtual std::string describe() const = 0;
    // 6. The method's state as one line; may touch the device.
    virtual IoResult<std::string> status() = 0;
    // 7. When it will be keyed, wall-clock seconds since 1970-01-01 UTC.
    virtual void note_key_at(double t) = 0;
    // 8. When it will be released, same scale.
    virtual void note_release_at(double t) = 0;
    // The release of the crash signal handler: it must neither allocate nor
    // take a lock, since the signal may have stopped a thread inside either.
    // Methods whose key(false) is one system call keep this default.
    virtual void release_in_signal() { (void)key(false); }
};

// What a WatchedPtt and its watchdog share. `keyed_since` is set while the
// transmitter is keyed.
struct PttShared {
    explicit PttShared(std::unique_ptr<Ptt> method) : inner(std::move(method)) {}

    Mutex mu;
    std::unique_ptr<Ptt> inner GUARDED_BY(mu);
    std::optional<std::chrono::steady_clock::time_point> keyed_since GUARDED_BY(mu);
    // How long it had been keyed when the watchdog last released it; cleared
    // by the next key.
    std::optional<double> cut_after GUARDED_BY(mu);
    // Held while the watchdog runs its callback; `dropped` is set by the
    // WatchedPtt going away, after which the callback is never called.
    Mutex callback_mu;
    bool dropped GUARDED_BY(callback_mu) = false;
};

// Called by the watchdog after each of its releases: (max, released). Never
// after the WatchedPtt is gone, so it may use what its owner owns; it must
// not drop that WatchedPtt itself.
using PttReleaseCallback = std::function<void(double max, bool released)>;

// A registered push-to-talk. Every operation holds the shared lock for the
// whole inner call. Destroying it releases a keyed transmitter, then the
// method (and its own release) goes with the last share.
class WatchedPtt : public Ptt {
public:
    WatchedPtt(std::shared_ptr<PttShared> shared, double max) : shared_(std::move(shared)), max_(max) {}
    ~WatchedPtt() override;
    WatchedPtt(const WatchedPtt&) = delete;
    WatchedPtt& operator=(const WatchedPtt&) = delete;

    // A successful key starts the keyed time (the first one counts), and so
    // does a key whose answer never came; a release ends it when it worked.
    // A release that failed leaves the transmitter watched, so the watchdog
    // still takes it down past max. Once keying is closed (`end_ptt_keying`)
    // a key is refused with kKeyingEnded and nothing is sent.
    IoStatus key(bool on) override;
    double lead() const override;
    double tail() const override;
    double latency() const override;
    // The inner text, with ", max {} s" when max > 0.
    std::string describe() const override;
    IoResult<std::string> status() override;
    void note_key_at(double t) override;
    void note_release_at(double t) override;

    double max() const { return max_; }
    bool keyed() const;
    // Seconds it had been keyed when the watchdog released it, since the last key.
    std::optional<double> cut_after() const;

private:
    std::shared_ptr<PttShared> shared_;
    double max_;
};

// The watchdog's period for a limit: min(0.1, max(0.005, max / 20)) seconds.
std::chrono::nanoseconds watchdog_period(double max);

// Wraps a method, enters it in the process-wide registry, installs the
// failure hook once per process and, when max > 0 (NaN is no limit), starts
// its watchdog "corvane-ptt-dog". Fails only with "spawn the PTT watchdog".
Result<std::shared_ptr<WatchedPtt>> register_ptt(std::unique_ptr<Ptt> method, double max,
                                                 PttReleaseCallback on_release = nullptr);

// The refusal of a key once keying has ended.
inline constexpr const char* kKeyingEnded = "the program is ending: not keyed";

// Closes keying for the rest of the process: every later key of a registered
// push-to-talk (and the (tr)uSDX test) is refused. The exit sequence and the
// failure hook call it before they release; it cannot be undone.
void end_ptt_keying();
bool ptt_keying_ended();
namespace detail {
// For tests that run an exit sequence and go on in the same process.
void reopen_ptt_keying();
}  // namespace detail

// Whether a failed key may still have keyed the transmitter.
inline bool key_unconfirmed(const IoError& e) { return e.kind == IoKind::Unanswered; }

// The failure path: releases every keyed registered push-to-talk, only ever
// trying locks (the failing thread may hold any of them). Errors are ignored.
void release_all_ptts();

// The same from a signal handler: nothing allocated, no lock waited for; the
// shares it takes are kept, since the process is ending.
void release_all_ptts_in_signal();

// The exit sequence's release: as release_all_ptts, but waits for a
// push-to-talk in use (a key under way) until the deadline passes.
void release_all_ptts_before(std::chrono::steady_clock::time_point deadline);

// Installs the failure hook now (register_ptt does it on first use): the
// terminate handler, the handlers of SIGSEGV, SIGBUS, SIGFPE, SIGILL and
// SIGABRT, of every other signal that would end the process and has no
// handler yet, and the thread failure hook, each releasing every
// push-to-talk first and then handing on to what was installed before (a
// signal is raised again, so the process still ends as that signal ends it).
void install_ptt_panic_hook();

}  // namespace corvane::audio
