/*
 * Takes one reading of a radio and turns it into numbers and a sentence for the user. A test opens
 * a handle of its own and queues the reading on that handle's rig thread; the job reads the radio
 * first, then copies the result into the shared status and replies with the sentence. The status
 * lock is held for the copy alone, so a slow radio does not block those who read the status.
 */
#include "corvane/audio/rig/hamlib_check.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "corvane/audio/rig/hamlib_text.hpp"
#include "corvane/base/text.hpp"

namespace corvane::audio {

namespace hb = hamlib_binding;

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

std::string rig_state_sentence(std::string_view title, double offset_hz, const RigStateReading& r) {
    // A width below 1 Hz and a VFO that was not read drop out with their separators: "14.105.000
    // MHz PKTUSB 3000 Hz, VFO A" shrinks to "14.105.000 MHz PKTUSB".
    std::string width = r.width_hz >= 1 ? fmt::format(" {} Hz", r.width_hz) : "";
    std::string vfo = r.vfo ? fmt::format(", VFO {}", vfo_name(*r.vfo)) : "";
    return fmt::format("{} answered: {}{} {}{}{}; CAT round trip {} ms (frequency and mode read in {} ms)", title,
                       format_mhz(r.freq_hz), offset_text(offset_hz), r.mode, width, vfo,
                       text::format_fixed(r.rtt_ms, 1), text::format_fixed(r.read_ms, 0));
}

Result<RigStateReading> read_rig_state(OpenedRig& opened) {
    hb::HamlibRig& rig = opened.rig;
    TRY(reopen_rig(rig));
    RigStateReading r;
    auto start = Clock::now();
    r.freq_hz = TRY(rig.get_freq(hb::kVfoCurrent));
    auto mode = TRY(rig.get_mode(hb::kVfoCurrent));
    r.read_ms = ms_since(start);
    r.mode = std::move(mode.mode);
    r.width_hz = mode.width_hz;
    // Unlike frequency and mode, the VFO is optional: a failed read leaves it empty and the
    // reading goes on.
    if (auto vfo = rig.get_vfo(); vfo.ok()) r.vfo = *vfo;
    std::array<double, 5> trips{};
    for (double& trip : trips) {
        auto t0 = Clock::now();
        // A rig that cannot read its PTT is timed by a frequency read.
        if (!rig.get_ptt(hb::kVfoCurrent).ok()) TRY(rig.get_freq(hb::kVfoCurrent));
        trip = ms_since(t0);
    }
    std::sort(trips.begin(), trips.end());
    // The median keeps one slow answer from counting: 12, 13, 14, 15 and 90 ms give 14.
    r.rtt_ms = trips[2];
    r.updated = wall_seconds();
    r.sentence = rig_state_sentence(opened.model_title, rig.offset(), r);
    return r;
}

Result<std::string> rig_cmd_read_state(RigThreadState& rig) {
    RigStateReading r = TRY(read_rig_state(rig.opened));
    // Reached after a complete reading only; a failed one returns above and leaves the status as
    // it was.
    rig.shared->with_status([&](RigStatus& s) {
        s.freq_hz = r.freq_hz;
        s.mode = r.mode;
        s.width_hz = r.width_hz;
        s.updated = r.updated;
        s.ok = true;
        s.error.clear();
        s.rtt_ms = r.rtt_ms;
    });
    return r.sentence;
}

Result<std::string> run_rig_test(const RigSetup& setup, const RigTestLimits& limits) {
    // Dropping the handle closes the radio before the caller hears the
    // outcome, so a test that follows can open the same port.
    auto rig = TRY(open_rig(setup, limits.open, RigHandleLimits{limits.close}));
    return rig->call<std::string>(RigQueue::General, limits.read,
                                  [](RigThreadState& r) { return rig_cmd_read_state(r); });
}

}  // namespace corvane::audio
