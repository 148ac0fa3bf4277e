// One pass of the panel read: the meters of the phase the radio is in, then
// up to three of the other values in turn, each read given up as soon as a
// PTT job waits or the CAT gate objects.
#include <hamlib/rig.h>

#include "corvane/audio/rig/rig_poll.hpp"

namespace corvane::audio {

namespace hb = hamlib_binding;

namespace {

// Caps the rotation's share of a pass. A list shorter than this is read more than once per pass:
// with two entries and the counter at 0, the pass reads 0, 1, 0 and leaves the counter at 1.
constexpr std::size_t kRotatingReads = 3;

// One read of the rotation: a level or function by name, an offset by kind, or
// the VFO. A plain record rather than a variant: GCC's optimiser reports the
// variant's moves as possibly uninitialised.
struct RotatingEntry {
    enum class What { Level, Func, Offset, Vfo };
    What what = What::Vfo;
    std::string name;                             // Level, Func
    hb::OffsetKind offset = hb::OffsetKind::Rit;  // Offset
};

// Lists only what the caps mark as readable; RIT and XIT also need a range above zero. The
// rotation counter is an index into this list and is kept between passes, so the order must be the
// same on each rebuild or entries would be skipped or repeated.
std::vector<RotatingEntry> rotating_list(const RigPanelCaps& caps) {
    std::vector<RotatingEntry> list;
    for (const auto& l : caps.levels)
        if (l.get) list.push_back({RotatingEntry::What::Level, l.name, {}});
    for (const auto& f : caps.funcs)
        if (f.get) list.push_back({RotatingEntry::What::Func, f.name, {}});
    if (caps.rit_max_hz > 0 && caps.rit_get) list.push_back({RotatingEntry::What::Offset, {}, hb::OffsetKind::Rit});
    if (caps.xit_max_hz > 0 && caps.xit_get) list.push_back({RotatingEntry::What::Offset, {}, hb::OffsetKind::Xit});
    if (!caps.steps_hz.empty() && caps.step_get)
        list.push_back({RotatingEntry::What::Offset, {}, hb::OffsetKind::Step});
    if (caps.vfo_get) list.push_back({RotatingEntry::What::Vfo, {}, {}});
    return list;
}

// Any VFO other than these four, such as RIG_VFO_CURR, has no name here and ends up in the panel
// as no value.
std::optional<std::string> vfo_table_name(std::uint32_t vfo) {
    switch (vfo) {
        case RIG_VFO_A: return "VFOA";
        case RIG_VFO_B: return "VFOB";
        case RIG_VFO_MAIN: return "Main";
        case RIG_VFO_SUB: return "Sub";
        default: return std::nullopt;
    }
}

// Asked before a read, never during one: a read that has started runs to its end.
bool held_back(RigShared& sh) { return sh.ptt_job_waiting() || cat_gate(sh).has_value(); }

// Only a read that succeeds counts towards slowest_read_ms, so a failed one leaves the figure
// alone. cat_gate_at takes that figure as its round trip, so a slow panel read makes the gate
// stricter for later reads.
template <class T>
Result<T> timed(RigThreadState& rig, const std::function<Result<T>()>& read) {
    auto t0 = RigClock::now();
    auto r = read();
    if (r.ok()) {
        double took = ms_between(t0, RigClock::now());
        rig.shared->with_status([&](RigStatus& s) { raise_max(s.slowest_read_ms, took); });
    }
    return r;
}

// Creates the panel on first use. The reference points into the status, so use it only inside the
// with_status callback that supplied it.
PanelValues& panel_of(RigStatus& s) {
    if (!s.panel) s.panel.emplace();
    return *s.panel;
}

// Reads from the radio first and enters with_status again only to store the result. A failed read
// removes the old value, so the panel shows a gap instead of a stale number.
void read_entry(RigThreadState& rig, const RotatingEntry& entry) {
    RigShared& sh = *rig.shared;
    auto& r = rig.rig();
    if (entry.what == RotatingEntry::What::Level) {
        auto v = timed<double>(rig, [&] { return r.get_level(hb::kVfoCurrent, *panel_level_bit(entry.name)); });
        sh.with_status([&](RigStatus& s) {
            if (v.ok()) panel_of(s).levels[entry.name] = *v;
            else panel_of(s).levels.erase(entry.name);
        });
    } else if (entry.what == RotatingEntry::What::Func) {
        auto v = timed<bool>(rig, [&] { return r.get_func(hb::kVfoCurrent, *panel_func_bit(entry.name)); });
        sh.with_status([&](RigStatus& s) {
            if (v.ok()) panel_of(s).funcs[entry.name] = *v;
            else panel_of(s).funcs.erase(entry.name);
        });
    } else if (entry.what == RotatingEntry::What::Offset) {
        auto v = timed<std::int32_t>(rig, [&] { return r.get_offset(hb::kVfoCurrent, entry.offset); });
        sh.with_status([&](RigStatus& s) {
            PanelValues& p = panel_of(s);
            auto& slot = entry.offset == hb::OffsetKind::Rit   ? p.rit_hz
                         : entry.offset == hb::OffsetKind::Xit ? p.xit_hz
                                                               : p.step_hz;
            slot = v.ok() ? std::optional<std::int32_t>(*v) : std::nullopt;
        });
    } else {
        auto v = timed<std::uint32_t>(rig, [&] { return r.get_vfo(); });
        sh.with_status([&](RigStatus& s) { panel_of(s).vfo = v.ok() ? vfo_table_name(*v) : std::nullopt; });
    }
}

}  // namespace

void poll_panel(RigThreadState& rig) {
    RigShared& sh = *rig.shared;
    if (!reopen_rig(rig.rig()).ok()) return;
    if (held_back(sh)) return;
    auto caps = sh.caps();
    bool transmit = false;
    // When our own PTT command has keyed the radio, the phase is already known and no PTT read is
    // spent on it.
    if (sh.with_status([](RigStatus& s) { return s.keyed; })) {
        transmit = true;
        sh.with_status([](RigStatus& s) { panel_of(s).radio_tx = true; });
    } else if (caps->ptt_get) {
        auto ptt = read_ptt(rig);
        // A failed PTT read picks the receive meters, but radio_tx is then emptied, not set to
        // false.
        transmit = ptt.ok() && *ptt != RIG_PTT_OFF;
        sh.with_status(
            [&](RigStatus& s) { panel_of(s).radio_tx = ptt.ok() ? std::optional<bool>(transmit) : std::nullopt; });
    }
    std::map<std::string, double> read;
    for (const auto& m : caps->meters) {
        if (m.tx != transmit) continue;
        if (held_back(sh)) break;
        auto bit = panel_level_bit(m.name);
        if (!bit) continue;
        auto v = timed<double>(rig, [&] { return rig.rig().get_level(hb::kVfoCurrent, *bit); });
        if (v.ok()) read[m.name] = *v;
    }
    double at = wall_seconds();
    sh.with_status([&](RigStatus& s) {
        PanelValues& p = panel_of(s);
        // Drops meters that do not belong to the current phase. A meter of this phase that was not
        // read in this pass, because the loop broke off or the read failed, keeps its earlier
        // value.
        std::erase_if(p.meters, [&](const auto& kv) {
            return std::none_of(caps->meters.begin(), caps->meters.end(),
                                [&](const PanelMeter& m) { return m.name == kv.first && m.tx == transmit; });
        });
        for (auto& [name, v] : read) p.meters[name] = v;
        p.meters_at = at;
    });
    // The rotation rests during transmission; panel_counter stays put and the next receive pass
    // goes on from there.
    if (transmit) return;
    auto list = rotating_list(*caps);
    if (list.empty()) return;
    for (std::size_t i = 0; i < kRotatingReads; ++i) {
        if (held_back(sh)) break;
        // The modulo keeps the index valid when the list has become shorter: a counter of 7 with
        // five entries reads entry 2 and moves on to 3. The counter advances before the read, so
        // an entry that keeps failing cannot hold up the rest.
        const auto& entry = list[rig.panel_counter % list.size()];
        rig.panel_counter = (rig.panel_counter + 1) % list.size();
        read_entry(rig, entry);
    }
}

}  // namespace corvane::audio
