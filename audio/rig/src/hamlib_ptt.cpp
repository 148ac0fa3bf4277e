#include "corvane/audio/rig/hamlib_ptt.hpp"

#include <fmt/format.h>

#include <hamlib/rig.h>

#include "corvane/audio/rig/rig_log.hpp"
#include "corvane/audio/rig/rig_poll.hpp"
#include "corvane/audio/rig/rig_ptt.hpp"
#include "corvane/audio/rig/rig_tuning.hpp"
#include "corvane/base/text.hpp"
#include "corvane/log/log.hpp"

namespace corvane::audio {

namespace {

constexpr auto kSplitCheckLimit = std::chrono::seconds(20);

// The failure hook on the rig thread: no job queued now would ever run, so
// the command goes out from here, on the radio this thread holds, straight to
// Hamlib: the failing thread may hold any lock of the shared state, so the
// status is only tried.
IoStatus key_on_own_thread(RigShared& shared, bool on) {
    RigThreadState* open = current_open_rig();
    if (!open || open->shared.get() != &shared) return fail(kRigClosed);
    auto r = open->rig().set_ptt(hamlib_binding::kVfoCurrent, on ? ptt_on_value(*open) : RIG_PTT_OFF);
    if (!r.ok()) return fail(r.error());
    if (shared.status_mu.try_lock()) {
        shared.status.keyed = on;
        shared.status_mu.unlock();
    }
    return {};
}

}  // namespace

RigClock::time_point monotonic_of_wall(double t) {
    auto mono = RigClock::now();
    double ahead = std::max(0.0, t - wall_seconds());
    return mono + std::chrono::duration_cast<RigClock::duration>(std::chrono::duration<double>(ahead));
}

IoStatus HamlibPtt::key(bool on) {
    RigShared& sh = rig_->shared();
    if (on_rig_thread_of(sh)) return key_on_own_thread(sh, on);
    auto now = RigClock::now();
    sh.last_ptt_cmd.set(now);
    (on ? sh.key_at : sh.release_at).clear();
    auto slot = std::make_shared<Oneshot<Status>>();
    auto sender = std::make_shared<ReplySender<Status>>(slot);
    auto queued = rig_->submit_ptt([sender, on, now](RigThreadState& r) { sender->send(rig_cmd_set_ptt(r, on, now)); });
    sender.reset();
    if (!queued.ok()) return fail(queued.error());
    std::optional<Status> got;
    switch (slot->wait_until(now + key_deadline_, got)) {
        case OneshotWait::Got:
            if (!got->ok()) return fail(got->error());
            return {};
        case OneshotWait::Closed: return fail(kRigClosed);
        case OneshotWait::TimedOut: break;
    }
    // The job stays queued and may still key: a later release is queued
    // behind it on the same queue, so it comes after.
    return IoError(IoKind::Unanswered, no_answer_text(rig_->title(), key_deadline_, 1));
}

std::string HamlibPtt::describe() const {
    return fmt::format("Hamlib {} (lead {} s, latency {} s, tail {} s)", rig_->title(), text::format_fixed(lead_, 3),
                       text::format_fixed(latency_, 3), text::format_fixed(tail_, 3));
}

IoResult<std::string> HamlibPtt::status() {
    auto r = rig_status_text(*rig_);
    if (!r.ok()) return fail(r.error());
    return fmt::format("{}: {} Hz {}", rig_->title(), text::format_fixed(r->freq_hz, 0), r->mode);
}

void HamlibPtt::note_key_at(double t) { rig_->shared().key_at.set(monotonic_of_wall(t)); }
void HamlibPtt::note_release_at(double t) { rig_->shared().release_at.set(monotonic_of_wall(t)); }

std::unique_ptr<HamlibPtt> test_split(std::shared_ptr<RigHandle> rig, double lead, double tail) {
    double latency = 0;
    if (auto rtt = measure_rtt(*rig, 5); rtt.ok()) latency = *rtt;
    else CV_WARN(kRigLogTarget, "rig: {}: round trip not measured: {}", rig->title(), rtt.error());
    if (rig->split_kind() == SplitKind::Vfo) {
        auto checked = rig->call<std::string>(RigQueue::General, kSplitCheckLimit,
                                              [](RigThreadState& r) { return check_split(r); });
        if (checked.ok()) CV_INFO(kRigLogTarget, "rig: {}", *checked);
        else CV_WARN(kRigLogTarget, "rig: split retune not measured: {}", checked.error());
        if (auto retune = status_snapshot(*rig).retune_ms) latency += *retune / 1000;
    }
    return std::make_unique<HamlibPtt>(std::move(rig), lead, tail, latency);
}

}  // namespace corvane::audio
