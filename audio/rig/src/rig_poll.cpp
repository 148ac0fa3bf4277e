/*
 * Reads frequency, mode, PTT and round-trip times from the radio, and decides when such reads may
 * use the CAT port. The readers work on the rig thread's state and publish into the shared
 * RigStatus; the functions that take a RigHandle only queue them. The gate copies its inputs out
 * of the shared state and judges them in a function that depends on nothing else. The two halves
 * meet in slowest_read_ms, which timed reads raise and the gate uses to estimate how long the next
 * read will take.
 */
#include "corvane/audio/rig/rig_poll.hpp"

#include <algorithm>
#include <vector>

#include "corvane/audio/rig/rig_log.hpp"
#include "corvane/audio/rig/rig_tuning.hpp"
#include "corvane/log/log.hpp"

namespace corvane::audio {

namespace hb = hamlib_binding;

namespace {

constexpr const char* kNextToPtt = "next to a PTT command";

using Ms = std::chrono::duration<double, std::milli>;

RigClock::duration ms(double v) { return std::chrono::duration_cast<RigClock::duration>(Ms(v)); }

// The failure of a poll: one warn line when the radio stops answering.
void poll_failed(RigThreadState& rig, const std::string& error) {
    std::string name;
    // Fetches the old ok flag and clears it in the same callback, so of several failures in a row
    // only the first warns; later ones just replace the error text.
    bool was_ok = rig.shared->with_status([&](RigStatus& s) {
        bool was = s.ok;
        name = s.model_name;
        s.ok = false;
        s.error = error;
        return was;
    });
    if (was_ok) CV_WARN(kRigLogTarget, "rig: {} does not answer: {}", name, error);
}

}  // namespace

GateInputs gate_inputs(RigShared& shared) {
    GateInputs in;
    shared.with_status([&](RigStatus& s) {
        in.keyed = s.keyed;
        in.slowest_read_ms = s.slowest_read_ms;
    });
    in.last_ptt_cmd = shared.last_ptt_cmd.get();
    in.key_at = shared.key_at.get();
    in.release_at = shared.release_at.get();
    in.gap_until = shared.gap_until.get();
    in.in_link = shared.in_link.load();
    in.link_tx = shared.link_tx.load();
    return in;
}

// Returns nothing when CAT may be used, otherwise the reason to wait. The rules run in order and
// the first match decides. Until a read has been timed, a round trip of 250 ms is assumed.
std::optional<std::string> cat_gate_at(const GateInputs& in, RigClock::time_point now) {
    const double rtt = in.slowest_read_ms.value_or(250.0);
    if (in.last_ptt_cmd && now - *in.last_ptt_cmd < ms(250)) return kNextToPtt;  // also when it lies ahead
    // Closed from 500 ms before the key time until 5 s after it.
    if (in.key_at && now >= *in.key_at - ms(500) && now < *in.key_at + ms(5000)) return kNextToPtt;
    if (in.keyed || in.in_link) {
        if (in.release_at && now < *in.release_at + ms(5000)) {
            // Before a known release, a read is let through only if it should finish at least 50
            // ms ahead of it. With a 100 ms round trip, a release 200 ms away allows it and one
            // 150 ms away does not. From then until 5 s after the release the gate stays closed.
            if (now + ms(rtt + 50) < *in.release_at) return std::nullopt;
            return kNextToPtt;
        }
        if (in.link_tx && rtt > 50) return "while transmitting in a link (release time not known)";
        return std::nullopt;
    }
    if (!in.link_tx) return std::nullopt;
    // Needs a measured value: the assumed 250 ms never passes here.
    if (in.slowest_read_ms && *in.slowest_read_ms <= 50) return std::nullopt;
    RigClock::duration remaining{0};
    if (in.gap_until && *in.gap_until > now) remaining = *in.gap_until - now;
    // The rest of the gap must exceed two round trips plus 50 ms: over 250 ms for a 100 ms round
    // trip, over 550 ms while none is measured. With no gap, remaining is zero and the answer is
    // to wait.
    if (remaining > ms(2 * rtt + 50)) return std::nullopt;
    return "waiting for a gap in the link";
}

std::optional<std::string> cat_gate(RigShared& shared) { return cat_gate_at(gate_inputs(shared), RigClock::now()); }

bool cat_busy(RigShared& shared) { return shared.ptt_job_waiting() || cat_gate(shared).has_value(); }

// The gate is asked again before the mode read and before the split read, since a PTT job may have
// arrived during the previous one. A skipped mode read leaves the earlier mode and width in the
// status. If the mode read fails, the frequency just read is not stored either.
void poll_status(RigThreadState& rig) {
    RigShared& sh = *rig.shared;
    if (auto r = reopen_rig(rig.rig()); !r.ok()) return poll_failed(rig, r.error());
    auto t0 = RigClock::now();
    auto freq = rig.rig().get_freq(hb::kVfoCurrent);
    if (!freq.ok()) return poll_failed(rig, freq.error());
    double took = ms_between(t0, RigClock::now());
    sh.with_status([&](RigStatus& s) { raise_max(s.slowest_read_ms, took); });
    std::optional<hb::ModeReading> mode;
    if (!cat_busy(sh)) {
        t0 = RigClock::now();
        auto m = rig.rig().get_mode(hb::kVfoCurrent);
        if (!m.ok()) return poll_failed(rig, m.error());
        took = ms_between(t0, RigClock::now());
        sh.with_status([&](RigStatus& s) { raise_max(s.slowest_read_ms, took); });
        mode = std::move(*m);
    }
    sh.with_status([&](RigStatus& s) {
        s.freq_hz = *freq;
        if (mode) {
            s.mode = mode->mode;
            s.width_hz = mode->width_hz;
        }
        s.updated = wall_seconds();
        s.ok = true;
        s.error.clear();
    });
    if (mode && sh.split_kind == SplitKind::Rig && !cat_busy(sh)) read_split(rig);
}

// Answers from the status, so the mode may come from an earlier poll when the gate held this one's
// mode read back.
Result<PollReading> rig_cmd_poll(RigThreadState& rig) {
    poll_status(rig);
    RigStatus s = copy_status(*rig.shared);
    if (!s.ok) return fail(s.error);
    return PollReading{s.mode, s.freq_hz, s.width_hz};
}

Result<PollReading> rig_status_text(RigHandle& rig, std::chrono::nanoseconds deadline) {
    return rig.call<PollReading>(RigQueue::General, deadline, [](RigThreadState& r) { return rig_cmd_poll(r); });
}

// Times PTT reads and changes to frequency reads for good at the first PTT failure; that round's
// time includes both. The median keeps one slow answer from spoiling the result: 10, 12 and 90 ms
// give 12. An even count takes the upper middle value. Returns seconds but stores milliseconds.
Result<double> rig_cmd_measure_rtt(RigThreadState& rig, std::size_t count) {
    count = std::max<std::size_t>(count, 1);
    bool ptt_reads = true;
    std::vector<double> times;
    for (std::size_t i = 0; i < count; ++i) {
        auto t0 = RigClock::now();
        if (ptt_reads && !rig.rig().get_ptt(hb::kVfoCurrent).ok()) ptt_reads = false;
        if (!ptt_reads) TRY(rig.rig().get_freq(hb::kVfoCurrent));
        times.push_back(std::chrono::duration<double>(RigClock::now() - t0).count());
    }
    std::sort(times.begin(), times.end());
    double median = times[count / 2];
    rig.shared->with_status([&](RigStatus& s) { s.rtt_ms = median * 1000; });
    return median;
}

Result<double> measure_rtt(RigHandle& rig, std::size_t count, std::chrono::nanoseconds deadline) {
    return rig.call<double>(RigQueue::General, deadline,
                            [count](RigThreadState& r) { return rig_cmd_measure_rtt(r, count); });
}

// Returns Hamlib's own PTT value, so compare it with RIG_PTT_OFF. A failed read returns before its
// time is recorded.
Result<std::int32_t> read_ptt(RigThreadState& rig) {
    auto t0 = RigClock::now();
    auto ptt = TRY(rig.rig().get_ptt(hb::kVfoCurrent));
    double took = ms_between(t0, RigClock::now());
    rig.shared->with_status([&](RigStatus& s) { raise_max(s.slowest_read_ms, took); });
    return ptt;
}

}  // namespace corvane::audio
