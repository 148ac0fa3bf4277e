/*
 * Gives an opened radio its own thread and passes all work to it through two queues. open_rig
 * starts the thread and waits for rig_thread_main to report whether the radio opened; push then
 * queues jobs, and rig_thread_loop runs them one at a time, PTT jobs first, then general jobs,
 * then status and panel polls. The queues, the closed flag and the wake counter are shared under
 * jobs_mu, while the status has a lock of its own. After close sets the flag, PTT jobs already
 * queued still run, but waiting general jobs are dropped.
 */
#include "corvane/audio/rig/rig_handle.hpp"

#include <algorithm>
#include <cmath>

#include "corvane/audio/rig/hamlib_text.hpp"
#include "corvane/audio/rig/rig_log.hpp"
#include "corvane/audio/rig/rig_model_info.hpp"
#include "corvane/audio/rig/rig_poll.hpp"
#include "corvane/audio/rig/rig_ptt.hpp"
#include "corvane/log/log.hpp"

namespace corvane::audio {

namespace {

constexpr auto kPanelPeriod = std::chrono::milliseconds(250);
// A status poll held back by the gate is tried again after this short wait instead of a full poll
// period.
constexpr auto kGatedRetry = std::chrono::milliseconds(50);

// Set only while the thread holds an open radio, whereas t_rig_shared covers the whole life of the
// thread. During opening, on_rig_thread_of can therefore be true while current_open_rig still
// gives null.
thread_local RigThreadState* t_open_rig = nullptr;
thread_local const RigShared* t_rig_shared = nullptr;

RigStatus opening_status(const RigSetup& setup) {
    RigStatus s;
    s.model = static_cast<std::int32_t>(setup.model);
    s.model_name = model_title(setup.model);
    s.port = setup.port;
    s.band = setup.fm ? "FM" : "HF";
    s.want_mode = setup.fm ? setup.fm_mode : setup.hf_mode;
    s.want_width = setup.fm ? setup.fm_width : setup.hf_width;
    s.want_hz = setup.fm ? setup.fm_freq : setup.hf_freq;
    s.offset_hz = setup.freq_offset;
    s.poll_s = setup.poll;
    s.read_only = setup.read_only;
    s.set_freq = setup.set_freq;
    s.set_mode = setup.set_mode;
    s.mode_groups = mode_groups(setup.model);
    return s;
}

// Whatever way the thread ends, its waiters hear it.
struct EndNotice {
    RigShared& shared;
    ~EndNotice() {
        std::deque<RigCommand> dropped;
        {
            MutexLock lock(shared.jobs_mu);
            // push tests this flag under the same lock, so a general job either arrives in time to
            // be dropped here or is refused; none is left waiting in the queue.
            shared.closed = true;
            dropped.swap(shared.jobs);  // their reply channels close below, outside the lock
        }
        dropped.clear();
        t_rig_shared = nullptr;
    }
};

// Also runs while a failure unwinds the thread, before the Hamlib rig goes.
struct KeyedRelease {
    RigThreadState& rig;
    ~KeyedRelease() {
        // keyed is cleared only after the radio accepted the release. If that fails it stays true,
        // which is what close reads to choose its error message.
        if (rig.shared->with_status([](RigStatus& s) { return s.keyed; })) {
            auto released = set_ptt_cat(rig, false);
            if (released.ok()) rig.shared->with_status([](RigStatus& s) { s.keyed = false; });
        }
        t_open_rig = nullptr;
    }
};

// Rounds a deadline up to a whole millisecond, so the wait does not end just before the poll is
// due and send the loop round again for nothing: 10.2 ms becomes 11 ms.
RigClock::time_point ceil_ms(RigClock::time_point t) { return std::chrono::ceil<std::chrono::milliseconds>(t); }

void rig_thread_loop(RigThreadState& rig) {
    RigShared& sh = *rig.shared;
    const double poll_s = rig.setup.poll;
    const bool polling = poll_s > 0;
    // Poll periods have a floor of 0.2 s: a setting of 0.05 polls every 200 ms. A setting of 0
    // turns polling off, and the period is then unused.
    const auto period =
        std::chrono::duration_cast<RigClock::duration>(std::chrono::duration<double>(std::max(poll_s, 0.2)));
    auto next_poll = RigClock::now();
    auto next_panel = next_poll;
    for (;;) {
        auto watch = sh.panel_watch_until.get();  // read before the job lock: locks are taken alone
        MutexLock lock(sh.jobs_mu);
        // Tested before the closed flag, so a release queued ahead of close still reaches the
        // radio. Since each job is followed by a fresh pass, a PTT command also overtakes all
        // waiting general jobs.
        if (!sh.ptt_jobs.empty()) {
            RigCommand job = std::move(sh.ptt_jobs.front());
            sh.ptt_jobs.pop_front();
            // Jobs run without the lock, otherwise push and close would block for as long as the
            // radio takes to answer.
            lock.unlock();
            job(rig);
            continue;
        }
        if (sh.closed) return;
        if (!sh.jobs.empty()) {
            RigCommand job = std::move(sh.jobs.front());
            sh.jobs.pop_front();
            lock.unlock();
            job(rig);
            continue;
        }
        auto now = RigClock::now();
        if (polling && now >= next_poll) {
            // Counted from now and not from the missed deadline, so a slow job is not followed by
            // a burst of overdue polls.
            next_poll = now + period;
            lock.unlock();
            if (cat_gate(sh)) next_poll = now + kGatedRetry;
            else poll_status(rig);
            continue;
        }
        // Panel polling lasts only until the time set by watch_panel, so it stops by itself unless
        // the watch is renewed.
        bool watched = watch && *watch > now;
        if (watched && now >= next_panel) {
            next_panel = now + kPanelPeriod;
            lock.unlock();
            poll_panel(rig);
            continue;
        }
        std::optional<RigClock::time_point> due;
        if (polling) due = next_poll;
        if (watched) due = due ? std::min(*due, next_panel) : next_panel;
        // Taken under the same lock as the queue checks above, so a job pushed after them changes
        // the counter and ends the wait at once.
        const std::uint32_t seen = sh.wake;
        auto changed = [&] {
            sh.jobs_mu.assert_held();
            return sh.wake != seen;
        };
        if (due) sh.woken.wait_until(lock, ceil_ms(*due), changed);
        else sh.woken.wait(lock, changed);  // idle until a job, a watch or the close
    }
}

void rig_thread_main(const RigSetup& setup, const std::shared_ptr<RigShared>& shared,
                     const std::shared_ptr<ReplySender<Status>>& reply) {
    t_rig_shared = shared.get();
    // Declared first and so destroyed last: its waiters are told only after the release of the key
    // and the closing of the radio below have been gone through.
    EndNotice end{*shared};
    RigOpenSteps steps;
    steps.probe_panel = [&](OpenedRig& opened) {
        auto caps = std::make_shared<const RigPanelCaps>(probe_panel_caps(opened.rig, setup.model));
        MutexLock lock(shared->caps_mu);
        shared->panel_caps = std::move(caps);
    };
    steps.release_ptt = [&](OpenedRig& opened, const RigSetup& s) {
        shared->last_ptt_cmd.set(RigClock::now());  // the gate keeps polls away from it as from any PTT command
        return release_ptt_cat(opened, s);
    };
    // On failure no thread state exists yet, so the error is sent and only EndNotice runs on the
    // way out.
    auto opened = rig_open_configure(setup, steps);
    if (!opened.ok()) {
        reply->send(fail(opened.error()));
        return;
    }
    RigThreadState rig{setup, std::move(*opened), shared};
    t_open_rig = &rig;
    // Must be declared after rig, since destruction runs in reverse and the release needs the
    // radio still open.
    KeyedRelease release{rig};
    // Set before the reply, so a caller that gets its handle from open_rig already finds the
    // status ok.
    shared->with_status([](RigStatus& s) { s.ok = true; });
    reply->send(Status());
    rig_thread_loop(rig);
}

}  // namespace

void raise_max(std::optional<double>& stored, double value) {
    // A stored NaN would compare false with every later value and block the maximum for good.
    if (std::isnan(value)) return;
    if (!stored || value > *stored) stored = value;
}

std::string no_answer_text(std::string_view title, std::chrono::nanoseconds deadline, int decimals) {
    return fmt::format("{}: no answer within {} s", title,
                       text::format_fixed(std::chrono::duration<double>(deadline).count(), decimals));
}

double ms_between(RigClock::time_point from, RigClock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

RigThreadState* current_open_rig() { return t_open_rig; }
bool on_rig_thread_of(const RigShared& shared) { return t_rig_shared == &shared; }

// Queues a job for the rig thread, or fails with kRigClosed once the flag is set; the refused job
// is then destroyed without running. Success means only that the job was queued, not that it ran.
Status RigHandle::push(RigQueue queue, RigCommand job) {
    {
        MutexLock lock(shared_->jobs_mu);
        if (shared_->closed) return fail(kRigClosed);
        (queue == RigQueue::Ptt ? shared_->ptt_jobs : shared_->jobs).push_back(std::move(job));
        ++shared_->wake;
    }
    shared_->woken.notify_all();
    return {};
}

void RigHandle::close() {
    {
        MutexLock lock(shared_->jobs_mu);
        shared_->closed = true;
        ++shared_->wake;
    }
    shared_->woken.notify_all();
    JoinHandle thread;
    {
        MutexLock lock(thread_mu_);
        // Taking the thread out under the lock leaves it to one caller to join; a second close
        // finds nothing joinable and returns without waiting.
        thread = std::move(thread_);
    }
    if (!thread.joinable()) return;
    // A thread cannot join itself. Once detached, it goes back to its loop, sees the closed flag
    // and ends there.
    if (thread.thread.get_id() == std::this_thread::get_id()) {  // the rig thread let go of its own handle
        thread.thread.detach();
        return;
    }
    if (join_with_deadline(std::move(thread), std::chrono::duration<double>(limits_.close).count())) return;
    bool keyed = shared_->with_status([](RigStatus& s) { return s.keyed; });
    std::string secs = text::format_float(std::chrono::duration<double>(limits_.close).count());
    if (keyed)
        CV_ERROR(kRigLogTarget,
                 "rig: {}: the rig does not answer and was keyed: PTT release NOT confirmed, check the transmitter; "
                 "its thread did not end within {} s and is left running (port not closed)",
                 title(), secs);
    else
        CV_ERROR(kRigLogTarget,
                 "rig: {}: the rig thread did not end within {} s (a Hamlib call not returning): left running, port "
                 "not closed",
                 title(), secs);
}

Result<std::shared_ptr<RigHandle>> open_rig(const RigSetup& setup, std::chrono::nanoseconds timeout,
                                            RigHandleLimits limits) {
    auto shared = std::make_shared<RigShared>();
    shared->title = rig_title(setup);
    shared->split_kind = setup.split.kind;
    shared->with_status([&](RigStatus& s) { s = opening_status(setup); });
    auto slot = std::make_shared<Oneshot<Status>>();
    auto sender = std::make_shared<ReplySender<Status>>(slot);
    auto thread = spawn_joinable("corvane-rig", [setup, shared, sender]() mutable {
        // Moved into a local so the sender dies when this call ends, however long the closure
        // itself is kept.
        auto reply = std::move(sender);
        rig_thread_main(setup, shared, reply);
    });
    // The thread must hold the only sender: if it ends without replying, the slot then closes and
    // the wait below stops early instead of using up the timeout.
    sender.reset();
    if (!thread.ok()) return fail(thread.error());
    auto handle = std::make_shared<RigHandle>(shared, std::move(*thread), limits);
    std::optional<Status> got;
    switch (slot->wait_until(RigClock::now() + timeout, got)) {
        case OneshotWait::Got:
            if (!got->ok()) return fail(got->error());
            return handle;
        case OneshotWait::Closed:
        case OneshotWait::TimedOut: break;
    }
    return fail(no_answer_text(handle->title(), timeout, 0));
}

RigStatus copy_status(const RigShared& shared) {
    MutexLock lock(shared.status_mu);
    return shared.status;
}

RigStatus status_snapshot(RigHandle& rig) {
    RigStatus s = copy_status(rig.shared());
    // The floor of 0 covers a wall clock set back since the last update, which would otherwise
    // give a negative age.
    if (s.updated > 0) s.age_s = std::max(0.0, wall_seconds() - s.updated);
    s.gate = cat_gate(rig.shared()).value_or("");
    return s;
}

std::shared_ptr<RigHandle> engine_rig() {
    static Mutex mu;
    static std::weak_ptr<RigHandle> slot;  // no engine of this program fills it
    MutexLock lock(mu);
    return slot.lock();
}

void watch_panel(RigHandle& rig, RigClock::time_point until) {
    rig.shared().panel_watch_until.set(until);
    {
        MutexLock lock(rig.shared().jobs_mu);
        // The loop may be asleep with no deadline, or with one worked out before this watch; the
        // changed counter makes it work out a new one.
        ++rig.shared().wake;
    }
    rig.shared().woken.notify_all();
}

}  // namespace corvane::audio
