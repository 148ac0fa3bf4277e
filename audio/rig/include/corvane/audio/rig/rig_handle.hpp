// An open radio and the one thread ("corvane-rig") that alone calls Hamlib for
// it. Other threads queue jobs and wait for each job's one reply with a
// deadline, or copy the radio's status; keying jobs overtake every other job,
// and between jobs the thread polls the radio unless the CAT gate holds reads
// back next to a push-to-talk change.
//
//   auto rig = TRY(open_rig(setup, std::chrono::seconds(20)));
//   auto text = TRY(rig->call<std::string>(RigQueue::General, std::chrono::seconds(30),
//                                          [](RigThreadState& r) { return apply_frequency(r, RigBand::Setup); }));
//
// The last reference to the handle closes it: the thread ends within 5 s, or
// is left running (keeping the port) with an error line when a Hamlib call
// does not return.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "corvane/audio/rig/hamlib_open.hpp"
#include "corvane/audio/rig/rig_panel.hpp"
#include "corvane/audio/rig/rig_setup.hpp"
#include "corvane/base/result.hpp"
#include "corvane/base/text.hpp"
#include "corvane/base/wall_clock.hpp"
#include "corvane/guarded.hpp"
#include "corvane/join_deadline.hpp"
#include "corvane/mutex.hpp"
#include "corvane/oneshot.hpp"

namespace corvane::audio {

using RigClock = std::chrono::steady_clock;

// An optional monotonic instant behind its own lock.
struct LockedInstant : Guarded<std::optional<RigClock::time_point>> {
    void clear() { set(std::nullopt); }
};

struct RigStatus {
    std::int32_t model = 0;
    std::string model_name, port, band, want_mode;
    std::int64_t want_width = 0;
    double want_hz = 0, offset_hz = 0, poll_s = 0;
    bool read_only = false, set_freq = false, set_mode = false;
    std::vector<std::string> mode_groups;
    bool ok = false, keyed = false;
    double freq_hz = 0;
    std::string mode;
    std::int64_t width_hz = 0;
    double updated = 0;  // wall clock, seconds since 1970; 0: never
    std::string error, mode_note;
    std::uint8_t split = 2;  // 0 off, 1 on, 2 not reported
    std::optional<double> split_tx_hz, key_ms, release_ms, retune_ms, slowest_read_ms;
    double rtt_ms = 0;
    std::optional<PanelValues> panel;
    std::optional<double> age_s;  // snapshots only
    std::string gate;             // snapshots only
};

// A new value replaces a missing one; otherwise the larger stays, and a value
// that is not a number changes nothing.
void raise_max(std::optional<double>& stored, double value);

struct RigShared;

// What the rig thread alone holds: the open radio and its setup.
struct RigThreadState {
    RigSetup setup;
    OpenedRig opened;
    std::shared_ptr<RigShared> shared;
    std::size_t panel_counter = 0;  // the panel's rotating read
    hamlib_binding::HamlibRig& rig() { return opened.rig; }
};

// A job for the rig thread; whatever it replies travels in what it captured.
using RigCommand = std::function<void(RigThreadState&)>;
enum class RigQueue { Ptt, General };

struct RigShared {
    std::string title;
    SplitKind split_kind = SplitKind::Off;

    Mutex jobs_mu;
    std::deque<RigCommand> ptt_jobs GUARDED_BY(jobs_mu), jobs GUARDED_BY(jobs_mu);
    bool closed GUARDED_BY(jobs_mu) = false;
    std::uint32_t wake GUARDED_BY(jobs_mu) = 0;  // changed by whoever queues or closes
    CondVar woken;

    mutable Mutex status_mu;
    RigStatus status GUARDED_BY(status_mu);

    Mutex caps_mu;
    std::shared_ptr<const RigPanelCaps> panel_caps GUARDED_BY(caps_mu) = std::make_shared<RigPanelCaps>();

    LockedInstant last_ptt_cmd, key_at, release_at, gap_until, panel_watch_until;
    std::atomic<bool> in_link{false}, link_tx{false};  // nothing in this program sets them

    template <class F>
    auto with_status(F f) {
        MutexLock lock(status_mu);
        return f(status);
    }
    bool ptt_job_waiting() {
        MutexLock lock(jobs_mu);
        return !ptt_jobs.empty();
    }
    std::shared_ptr<const RigPanelCaps> caps() {
        MutexLock lock(caps_mu);
        return panel_caps;
    }
};

// The sending side of a job's reply: it closes the channel when it goes
// without sending (a job dropped with its queue), so the waiter hears "the rig
// is closed" instead of waiting out its deadline.
template <class T>
class ReplySender {
public:
    explicit ReplySender(std::shared_ptr<Oneshot<T>> slot) : slot_(std::move(slot)) {}
    ReplySender(const ReplySender&) = delete;
    ReplySender& operator=(const ReplySender&) = delete;
    ~ReplySender() {
        if (slot_) slot_->close();
    }
    void send(T value) {
        if (!slot_) return;
        slot_->send(std::move(value));
        slot_.reset();
    }

private:
    std::shared_ptr<Oneshot<T>> slot_;
};

inline constexpr const char* kRigClosed = "the rig is closed";

// "{title}: no answer within {:.1} s".
std::string no_answer_text(std::string_view title, std::chrono::nanoseconds deadline, int decimals);

struct RigHandleLimits {
    std::chrono::milliseconds close{5000};  // the thread's end at close
};

class RigHandle {
public:
    RigHandle(std::shared_ptr<RigShared> shared, JoinHandle thread, RigHandleLimits limits)
        : shared_(std::move(shared)), thread_(std::move(thread)), limits_(limits) {}
    RigHandle(const RigHandle&) = delete;
    RigHandle& operator=(const RigHandle&) = delete;
    ~RigHandle() { close(); }

    const std::string& title() const { return shared_->title; }
    SplitKind split_kind() const { return shared_->split_kind; }
    RigShared& shared() { return *shared_; }
    const std::shared_ptr<RigShared>& shared_ptr() { return shared_; }

    // "the rig is closed" once closed.
    Status submit(RigCommand job) { return push(RigQueue::General, std::move(job)); }
    Status submit_ptt(RigCommand job) { return push(RigQueue::Ptt, std::move(job)); }
    Status push(RigQueue queue, RigCommand job);

    // Queues the job and waits for its reply at most `deadline`. A job whose
    // deadline passed still runs later; its reply is dropped.
    template <class T>
    Result<T> call(RigQueue queue, std::chrono::nanoseconds deadline, std::function<Result<T>(RigThreadState&)> job) {
        auto slot = std::make_shared<Oneshot<Result<T>>>();
        auto sender = std::make_shared<ReplySender<Result<T>>>(slot);
        TRY(push(queue, [sender, job = std::move(job)](RigThreadState& rig) { sender->send(job(rig)); }));
        sender.reset();
        std::optional<Result<T>> got;
        switch (slot->wait_until(RigClock::now() + deadline, got)) {
            case OneshotWait::Got: return std::move(*got);
            case OneshotWait::Closed: return fail(kRigClosed);
            case OneshotWait::TimedOut: break;
        }
        return fail(no_answer_text(title(), deadline, 1));
    }

    // Sets closed, wakes the thread and waits for its end within the close
    // limit; once only.
    void close();

private:
    std::shared_ptr<RigShared> shared_;
    Mutex thread_mu_;
    JoinHandle thread_ GUARDED_BY(thread_mu_);
    RigHandleLimits limits_;
};

// Opens the radio on a new rig thread and waits for the outcome at most
// `timeout`: "{title}: no answer within {:.0} s" when it does not come.
Result<std::shared_ptr<RigHandle>> open_rig(const RigSetup& setup, std::chrono::nanoseconds timeout,
                                            RigHandleLimits limits = {});

// A copy of the status with age_s and gate filled.
RigStatus status_snapshot(RigHandle& rig);
RigStatus copy_status(const RigShared& shared);

// Sets a panel watch until `until` and wakes the rig thread: while one lies
// ahead the thread reads the panel every 250 ms. Nothing in the program sets
// one yet; the Radio view's engine requests would.
void watch_panel(RigHandle& rig, RigClock::time_point until);

// The radio an engine in this process holds; nothing in this program
// registers one, so it is always none.
std::shared_ptr<RigHandle> engine_rig();

// Milliseconds between two instants of the monotonic clock.
double ms_between(RigClock::time_point from, RigClock::time_point to);

// The open radio of the calling thread when it is a rig thread, else null.
// The failure path uses it to release the transmitter itself: a job queued
// for a rig thread that is the failing thread would never run.
RigThreadState* current_open_rig();
bool on_rig_thread_of(const RigShared& shared);

}  // namespace corvane::audio
