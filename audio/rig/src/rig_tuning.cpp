/*
 * Sets the radio's frequency, mode and split, and reads back what it really took, since a radio
 * can accept a command without following it. The apply functions check that changes are allowed,
 * reopen the port if needed, send the command, then put the reading into RigStatus and into a
 * sentence for the user. Split comes in two forms: the radio's own, set up once by apply_split,
 * and a VFO retune around each transmission. The retune here is the one the PTT command uses, so
 * check_split measures the same steps that a transmission will go through.
 */
#include "corvane/audio/rig/rig_tuning.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <thread>

#include "corvane/audio/rig/hamlib_text.hpp"
#include "corvane/audio/rig/rig_frequency.hpp"
#include "corvane/audio/rig/rig_log.hpp"
#include "corvane/base/text.hpp"
#include "corvane/log/log.hpp"

namespace corvane::audio {

namespace hb = hamlib_binding;

namespace {

// A mode command right after a PTT command is lost by some radios.
constexpr auto kAfterPtt = std::chrono::milliseconds(150);
constexpr auto kModeSettle = std::chrono::milliseconds(120);
constexpr auto kModeResend = std::chrono::milliseconds(300);

// label goes into messages; key completes the setting's name, as in rig.hf_freq_hz.
struct BandPick {
    const char* label;  // "HF", "FM"
    const char* key;    // "hf", "fm"
    double freq;
    std::string mode;
    std::int64_t width;
};

// RigBand::Setup follows the setup's fm flag; with the flag off it gives the HF values.
BandPick band_pick(const RigSetup& s, RigBand band) {
    bool fm = band == RigBand::Fm || (band == RigBand::Setup && s.fm);
    if (fm) return {"FM", "fm", s.fm_freq, s.fm_mode, s.fm_width};
    return {"HF", "hf", s.hf_freq, s.hf_mode, s.hf_width};
}

bool digital_mode(std::string_view m) {
    static constexpr std::array<std::string_view, 4> names{"RTTY", "RTTYR", "PKTUSB", "PKTLSB"};
    return std::find(names.begin(), names.end(), m) != names.end();
}

std::uint32_t split_vfo(const RigThreadState& rig) { return static_cast<std::uint32_t>(rig.setup.split.vfo); }

}  // namespace

// Every change asks this before its command is sent. keyed changes only when a PTT command
// succeeds, so a radio whose release failed still counts as transmitting.
Status check_settable(bool read_only, RigShared& shared, std::string_view name) {
    if (read_only) return fail(fmt::format("{}: the rig is read-only (rig.control = \"read\")", name));
    if (shared.with_status([](RigStatus& s) { return s.keyed; }))
        return fail(fmt::format("{}: not while transmitting", name));
    return {};
}

Result<std::string> apply_frequency(RigThreadState& rig, RigBand band) {
    BandPick b = band_pick(rig.setup, band);
    const double want = b.freq;
    // Written as a negation so that NaN is refused along with zero and negative values.
    if (!(want > 0)) return fail(fmt::format("no {} frequency set (rig.{}_freq_hz)", b.label, b.key));
    // Only for the "before" part of the sentence: a failure here shows "?" and does not stop the
    // change.
    auto first = rig.rig().get_freq(hb::kVfoCurrent);
    std::string before = first.ok() ? format_mhz(*first) : "?";
    TRY(check_settable(rig.setup.read_only, *rig.shared, "set frequency"));
    if (!rig.shared->with_status([](RigStatus& s) { return s.set_freq; }))
        return fail("set frequency: off (rig.set_freq)");
    TRY(check_radio_frequency(want));
    TRY(reopen_rig(rig.rig()));
    TRY(rig.rig().set_freq(hb::kVfoCurrent, want));
    auto second = rig.rig().get_freq(hb::kVfoCurrent);
    rig.shared->with_status([&](RigStatus& s) {
        // Without a read back, the status takes the frequency that was asked for, as the set
        // command itself succeeded.
        s.freq_hz = second.ok() ? *second : want;
        s.updated = wall_seconds();
    });
    auto third = rig.rig().get_freq(hb::kVfoCurrent);
    // An error here means the result could not be confirmed; the frequency has already been sent.
    if (!third.ok()) return fail(fmt::format("read back: {}", third.error()));
    // Differences under 1 Hz pass as rounding. Asking for 7074000 and reading 7074010 adds the
    // note, reading 7074000.4 does not.
    std::string asked = std::abs(*third - want) >= 1 ? fmt::format(" (asked for {})", format_mhz(want)) : "";
    return fmt::format("{} frequency: {} → {}{}{}", b.label, before, format_mhz(*third),
                       offset_text(rig.rig().offset()), asked);
}

// Has three outcomes: an error when the set command fails, an empty optional when it was accepted
// but the mode cannot be read, and otherwise the reading. The pause gives the radio time to change
// before it is asked.
Result<std::optional<hb::ModeReading>> set_mode_and_read(RigThreadState& rig, std::string_view mode,
                                                         std::int64_t width_hz) {
    TRY(rig.rig().set_mode(hb::kVfoCurrent, mode, width_hz));
    std::this_thread::sleep_for(kModeSettle);
    auto back = rig.rig().get_mode(hb::kVfoCurrent);
    if (!back.ok()) return std::optional<hb::ModeReading>();
    return std::optional<hb::ModeReading>(std::move(*back));
}

Result<std::string> apply_mode(RigThreadState& rig, RigBand band) {
    BandPick b = band_pick(rig.setup, band);
    const std::string& want = b.mode;
    // Widths below 1 go out as 0, which is Hamlib's value for the mode's normal passband.
    const std::int64_t width = b.width < 1 ? 0 : b.width;
    auto first = rig.rig().get_mode(hb::kVfoCurrent);
    std::string before = first.ok() ? first->mode : "?";
    TRY(check_settable(rig.setup.read_only, *rig.shared, "set mode"));
    if (!rig.shared->with_status([](RigStatus& s) { return s.set_mode; })) return fail("set mode: off (rig.set_mode)");
    TRY(reopen_rig(rig.rig()));
    // Keeps 150 ms between the last PTT command and the mode command: if PTT was 40 ms ago this
    // sleeps 110 ms, and if it was longer ago than 150 ms not at all. A stamp lying ahead gets a
    // plain 150 ms, so a far-off time cannot block the rig thread.
    if (auto last = rig.shared->last_ptt_cmd.get()) {
        auto now = RigClock::now();
        if (*last > now) std::this_thread::sleep_for(kAfterPtt);
        else std::this_thread::sleep_until(*last + kAfterPtt);
    }
    auto back = TRY(set_mode_and_read(rig, want, width));
    // Sent again only when the radio positively reads another mode; one that cannot be read back
    // gets no second command.
    if (back && back->mode != want) {
        CV_WARN(kRigLogTarget, "rig: mode {} not taken, the radio reads {}: sending it again", want, back->mode);
        std::this_thread::sleep_for(kModeResend);
        back = TRY(set_mode_and_read(rig, want, width));
    }
    if (!back) {
        // Nothing is known about the mode now, so the note from an earlier attempt goes and the
        // stored mode stays.
        rig.shared->with_status([](RigStatus& s) { s.mode_note.clear(); });
    } else {
        // The status takes the mode the radio reports even when it is the wrong one, before the
        // failure is returned.
        bool differs = back->mode != want;
        rig.shared->with_status([&](RigStatus& s) {
            s.mode = back->mode;
            s.width_hz = back->width_hz;
            s.updated = wall_seconds();
            s.mode_note = differs ? fmt::format("{} asked, the radio reads {}", want, back->mode) : "";
        });
        if (differs) {
            const char* hint = digital_mode(want) && digital_mode(back->mode)
                                   ? " (a Yaesu FT-817/857/897's DIG MODE menu chooses it: USER-U reads PKTUSB)"
                                   : "";
            return fail(fmt::format("set mode {}: sent twice, the radio still reads {}{}", want, back->mode, hint));
        }
    }
    auto now_mode = rig.rig().get_mode(hb::kVfoCurrent);
    if (!now_mode.ok()) return fail(fmt::format("read back: {}", now_mode.error()));
    std::string asked = now_mode->mode != want ? fmt::format(" (asked for {})", want) : "";
    return fmt::format("{} mode: {} → {}{}", b.label, before, now_mode->mode, asked);
}

// Returns the seconds taken by setting and reading back together, which is the delay a
// transmission would suffer. A read back may be off by 1 Hz: for 7074000, 7074001 passes and
// 7074002 fails.
Result<double> retune(RigThreadState& rig, double hz) {
    auto t0 = RigClock::now();
    TRY(rig.rig().set_freq(split_vfo(rig), hz));
    double back = TRY(rig.rig().get_freq(split_vfo(rig)));
    if (std::abs(back - hz) > 1)
        return fail(fmt::format("retune to {} read back {}", format_mhz(hz), format_mhz(back)));
    return std::chrono::duration<double>(RigClock::now() - t0).count();
}

void read_split(RigThreadState& rig) {
    auto sv = rig.rig().get_split_vfo(hb::kVfoCurrent);
    // 1 is split on, 0 is off, and 2 means the radio could not be asked.
    std::uint8_t split = sv.ok() ? (sv->on ? 1 : 0) : 2;
    auto freq = rig.rig().get_freq(hb::kVfoCurrent);
    std::optional<double> tx;
    // The TX frequency is asked for only with split on; otherwise the stored one is cleared. A
    // failed RX frequency read, in contrast, keeps the old value.
    if (split == 1)
        if (auto t = rig.rig().get_split_freq(hb::kVfoCurrent); t.ok()) tx = *t;
    rig.shared->with_status([&](RigStatus& s) {
        s.split = split;
        s.split_tx_hz = tx;
        if (freq.ok()) s.freq_hz = *freq;
    });
}

Result<std::string> apply_split(RigThreadState& rig) {
    const SplitPlan& plan = rig.setup.split;
    TRY(check_settable(rig.setup.read_only, *rig.shared, "split"));
    TRY(reopen_rig(rig.rig()));
    // An RX frequency of 0 leaves the radio where it is. The steps are not undone on failure: an
    // error at the TX frequency leaves the new RX frequency in place.
    if (plan.rx_hz > 0) {
        TRY(check_radio_frequency(plan.rx_hz));
        TRY(rig.rig().set_freq(hb::kVfoCurrent, plan.rx_hz));
    }
    TRY(check_radio_frequency(plan.tx_hz));
    TRY(rig.rig().set_split_vfo(hb::kVfoCurrent, true, split_vfo(rig)));
    TRY(rig.rig().set_split_freq(hb::kVfoCurrent, plan.tx_hz));
    read_split(rig);
    // The sentence uses what read_split found, not the plan, so "NOT on" covers both split off and
    // split unreadable.
    RigStatus s = copy_status(*rig.shared);
    return fmt::format("rig split {}: RX {} TX {}{}", s.split == 1 ? "on" : "NOT on", format_mhz(s.freq_hz),
                       s.split_tx_hz ? format_mhz(*s.split_tx_hz) : "?", offset_text(rig.rig().offset()));
}

Result<std::string> check_split(RigThreadState& rig) {
    const SplitPlan& plan = rig.setup.split;
    switch (plan.kind) {
        case SplitKind::Off: return fail("split is off (rig.split)");
        case SplitKind::Rig: {
            std::string set = TRY(apply_split(rig));
            // The commands themselves went through, so this is a result with a remark and not an
            // error.
            if (copy_status(*rig.shared).split != 1) return fmt::format("{}: the radio does not report split on", set);
            auto sv = rig.rig().get_split_vfo(hb::kVfoCurrent);
            return fmt::format("{}, TX VFO {}", set, sv.ok() ? vfo_name(sv->tx_vfo) : "");
        }
        case SplitKind::Vfo: break;
    }
    TRY(check_settable(rig.setup.read_only, *rig.shared, "split"));
    TRY(reopen_rig(rig.rig()));
    // Goes to TX and then back, so a successful check ends on the RX frequency.
    double to_tx = TRY(retune(rig, plan.tx_hz));
    double to_rx = TRY(retune(rig, plan.rx_hz));
    // The slower direction decides, as both occur in each transmission: 30 ms out and 80 ms back
    // is judged as 80 ms and gets the ARQ warning.
    double slower = std::max(to_tx, to_rx);
    rig.shared->with_status([&](RigStatus& s) { s.retune_ms = slower * 1000; });
    std::string verdict;
    // Matches kRetuneLimit in rig_ptt.cpp, above which keying is refused; change both together or
    // the verdict will no longer fit what happens.
    if (slower > 0.25) verdict = ": too slow, transmissions would be skipped (over 250 ms); use the radio's own split";
    else if (slower > 0.05)
        verdict =
            ": too slow for ARQ turnarounds against the modem (the start of each answer is lost); use the radio's own "
            "split, or a turnaround of 0.3 s or more between Corvane stations";
    return fmt::format("VFO {} retune RX → TX {} ms, TX → RX {} ms{}", vfo_name(split_vfo(rig)),
                       text::format_fixed(to_tx * 1000, 0), text::format_fixed(to_rx * 1000, 0), verdict);
}

}  // namespace corvane::audio
