/*
 * Keys and releases the transmitter through Hamlib and, for a split done by VFO, moves the
 * frequency around it. The order matters: the retune to TX comes before PTT on, and the retune to
 * RX only after PTT off has succeeded, so the frequency does not move under a keyed radio. Keying
 * is given up quickly, while a release is retried several times because a failure there can leave
 * the radio transmitting. The outcome goes into RigStatus.
 */
#include "corvane/audio/rig/rig_ptt.hpp"

#include <fmt/format.h>

#include <thread>

#include <hamlib/rig.h>

#include "corvane/audio/rig/hamlib_text.hpp"
#include "corvane/audio/rig/rig_log.hpp"
#include "corvane/audio/rig/rig_tuning.hpp"
#include "corvane/base/text.hpp"
#include "corvane/hamlib_binding/ptt_type.hpp"
#include "corvane/log/log.hpp"

namespace corvane::audio {

namespace hb = hamlib_binding;

namespace {

// A retune slower than this would delay the transmission: it is skipped.
constexpr double kRetuneLimit = 0.25;
constexpr auto kReleaseGap = std::chrono::milliseconds(50);
constexpr int kReleaseRetries = 3;
constexpr int kRetuneBackAttempts = 3;

// Some radios answer a stale port only after it is opened again.
Status close_and_reopen(RigThreadState& rig) {
    if (rig.rig().opened()) (void)rig.rig().close();
    return reopen_rig(rig.rig());
}

}  // namespace

// The mic and data variants are used only for CAT keying on a model whose PTT type distinguishes
// them; everything else gets the plain RIG_PTT_ON.
int ptt_on_value(const RigThreadState& rig) {
    if (rig.setup.ptt_line == PttLine::Cat && rig.opened.model_ptt_type == RIG_PTT_RIG_MICDATA)
        return rig.setup.data_source ? RIG_PTT_ON_DATA : RIG_PTT_ON_MIC;
    return RIG_PTT_ON;
}

Status set_ptt_cat(RigThreadState& rig, bool on) {
    TRY(reopen_rig(rig.rig()));
    if (rig.setup.ptt_line == PttLine::Cat) {
        // Asks Hamlib for the type in force, so that a rig set to another PTT method is refused
        // and not keyed by a different route than the setup says.
        std::int32_t type = TRY(rig.rig().get_ptt_type());
        if (type != RIG_PTT_RIG && type != RIG_PTT_RIG_MICDATA)
            return fail(fmt::format("Hamlib's PTT type for this rig is {}, not CAT: not keyed",
                                    hb::ptt_type_name(type).value_or("unknown")));
    }
    int value = on ? ptt_on_value(rig) : RIG_PTT_OFF;
    // Stamped before the command goes out, so the CAT gate already counts from here while the
    // command runs, and also if it fails.
    rig.shared->last_ptt_cmd.set(RigClock::now());
    return rig.rig().set_ptt(hb::kVfoCurrent, value);
}

Status rig_cmd_set_ptt(RigThreadState& rig, bool on, RigClock::time_point queued_at) {
    const SplitPlan& plan = rig.setup.split;
    const bool by_vfo = plan.kind == SplitKind::Vfo;
    if (by_vfo && on) {
        // Any failure or a slow retune sends the VFO back to RX and returns before PTT is touched.
        // The time is in seconds: 0.3 is over the limit and is reported as 300 ms.
        auto took = retune(rig, plan.tx_hz);
        if (!took.ok()) {
            (void)retune(rig, plan.rx_hz);
            return fail(fmt::format("split: retune to TX failed ({}): not keyed", took.error()));
        }
        if (*took > kRetuneLimit) {
            (void)retune(rig, plan.rx_hz);
            return fail(fmt::format("split: retune to TX took {} ms (over {} ms): not keyed",
                                    text::format_fixed(*took * 1000, 0), text::format_fixed(kRetuneLimit * 1000, 0)));
        }
        rig.shared->with_status([&](RigStatus& s) { raise_max(s.retune_ms, *took * 1000); });
    }
    Status r = set_ptt_cat(rig, on);
    if (!r.ok() && on) {
        Status reopened = close_and_reopen(rig);
        r = reopened.ok() ? set_ptt_cat(rig, on) : reopened;
    }
    // Each round waits, tries, and on failure tries again on a freshly opened port. With the first
    // attempt that makes at most seven tries.
    for (int i = 0; !r.ok() && !on && i < kReleaseRetries; ++i) {
        std::this_thread::sleep_for(kReleaseGap);
        r = set_ptt_cat(rig, false);
        if (r.ok()) break;
        Status reopened = close_and_reopen(rig);
        r = reopened.ok() ? set_ptt_cat(rig, false) : reopened;
    }
    std::optional<std::string> back_failed;
    // A failed return to RX does not fail the command, since the release itself worked: ok stays
    // true and only the error text tells of it.
    if (r.ok() && !on && by_vfo) {
        bool back = false;
        for (int i = 0; i < kRetuneBackAttempts && !back; ++i) back = retune(rig, plan.rx_hz).ok();
        if (!back) {
            back_failed = fmt::format("retune back to RX {} failed", format_mhz(plan.rx_hz));
            CV_ERROR(kRigLogTarget, "rig: split: {}", *back_failed);
        }
    }
    // Counted from queueing, so it includes the wait in the queue, retunes and retries.
    double took_ms = ms_between(queued_at, RigClock::now());
    rig.shared->with_status([&](RigStatus& s) {
        if (r.ok()) {
            (on ? s.key_ms : s.release_ms) = took_ms;
            s.keyed = on;
            s.ok = true;
            s.error = back_failed.value_or("");
        } else {
            // keyed is left as it was: after a failed release it still reads true, and
            // check_settable goes on refusing changes.
            s.ok = false;
            s.error = r.error();
        }
    });
    if (!r.ok() && !on) CV_ERROR(kRigLogTarget, "rig: PTT release failed: {}", r.error());
    return r;
}

}  // namespace corvane::audio
