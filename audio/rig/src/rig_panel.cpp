/*
 * Finds out which meters, levels, switches, VFOs and modes a radio offers and describes them as
 * JSON for a control panel. Fixed tables tie each name and label to a Hamlib bit mask;
 * probe_panel_caps keeps the rows whose bits the radio reports, then adjusts them for special
 * cases. rig_panel_json writes the result, and panel_level_bit and panel_func_bit lead from a name
 * back to its mask through the same tables. A row's place in its table therefore sets its place in
 * the output, and its name must stay unique within the lookup that serves it.
 */
#include "corvane/audio/rig/rig_panel.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cwctype>
#include <locale>
#include <nlohmann/json.hpp>
#include <unordered_set>

#include <hamlib/rig.h>

#include "corvane/audio/rig/rig_model_info.hpp"
#include "corvane/base/text.hpp"
#include "corvane/hamlib_binding/rig.hpp"

namespace corvane::audio {

namespace hb = hamlib_binding;

namespace {

struct LevelRow {
    const char* name;
    const char* label;
    std::uint64_t mask;
    LevelKind kind;
    PanelGroup group;
};
struct FuncRow {
    const char* name;
    const char* label;
    std::uint64_t mask;
    PanelGroup group;
};
// Unlike levels and functions, a meter has no group; the tx flag is handed on to the JSON and is
// false only for the signal strength.
struct MeterRow {
    const char* name;
    const char* label;
    std::uint64_t mask;
    MeterKind kind;
    bool tx;
};

constexpr auto R = PanelGroup::Receive;
constexpr auto T = PanelGroup::Transmit;

// The signal row comes first, and probe_panel_caps relies on that when it inserts a power meter in
// second place. Both power rows may match one radio; the duplicate is removed there.
const std::vector<MeterRow>& meter_rows() {
    static const std::vector<MeterRow> rows{
        {"STRENGTH", "Signal", RIG_LEVEL_STRENGTH, MeterKind::S, false},
        {"RFPOWER_METER_WATTS", "Power", RIG_LEVEL_RFPOWER_METER_WATTS, MeterKind::Watts, true},
        {"RFPOWER_METER", "Power", RIG_LEVEL_RFPOWER_METER, MeterKind::Frac, true},
        {"SWR", "SWR", RIG_LEVEL_SWR, MeterKind::Swr, true},
        {"ALC", "ALC", RIG_LEVEL_ALC, MeterKind::Frac, true},
        {"COMP_METER", "Compression", RIG_LEVEL_COMP_METER, MeterKind::Frac, true},
        {"ID_METER", "Drain current", RIG_LEVEL_ID_METER, MeterKind::Amps, true},
        {"VD_METER", "Supply", RIG_LEVEL_VD_METER, MeterKind::Volts, true},
        {"TEMP_METER", "Temperature", RIG_LEVEL_TEMP_METER, MeterKind::Celsius, true},
    };
    return rows;
}

// The kind decides how probe_level fills in a row: choices come from lists the radio reports, and
// Hz rows need a usable range or are dropped.
const std::vector<LevelRow>& level_rows() {
    static const std::vector<LevelRow> rows{
        {"AF", "AF gain", RIG_LEVEL_AF, LevelKind::Frac, R},
        {"RF", "RF gain", RIG_LEVEL_RF, LevelKind::Frac, R},
        {"SQL", "Squelch", RIG_LEVEL_SQL, LevelKind::Frac, R},
        {"PREAMP", "Preamp", RIG_LEVEL_PREAMP, LevelKind::Choice, R},
        {"ATT", "Attenuator", RIG_LEVEL_ATT, LevelKind::Choice, R},
        {"AGC", "AGC", RIG_LEVEL_AGC, LevelKind::Choice, R},
        {"NB", "Noise blanker level", RIG_LEVEL_NB, LevelKind::Frac, R},
        {"NR", "Noise reduction level", RIG_LEVEL_NR, LevelKind::Frac, R},
        {"IF", "IF shift", RIG_LEVEL_IF, LevelKind::Hz, R},
        {"PBT_IN", "Passband, inner", RIG_LEVEL_PBT_IN, LevelKind::Frac, R},
        {"PBT_OUT", "Passband, outer", RIG_LEVEL_PBT_OUT, LevelKind::Frac, R},
        {"NOTCHF", "Notch frequency", RIG_LEVEL_NOTCHF, LevelKind::Hz, R},
        {"APF", "Audio peak filter", RIG_LEVEL_APF, LevelKind::Frac, R},
        {"USB_AF", "USB / ACC audio out", RIG_LEVEL_USB_AF, LevelKind::Frac, R},
        {"RFPOWER", "Power", RIG_LEVEL_RFPOWER, LevelKind::Frac, T},
        {"MICGAIN", "Mic gain", RIG_LEVEL_MICGAIN, LevelKind::Frac, T},
#ifdef RIG_LEVEL_USB_AF_INPUT  // this Hamlib's bit 51 is AGC time instead
        {"USB_AF_INPUT", "USB / ACC audio in", RIG_LEVEL_USB_AF_INPUT, LevelKind::Frac, T},
#endif
        {"COMP", "Compressor level", RIG_LEVEL_COMP, LevelKind::Frac, T},
        {"VOXGAIN", "VOX gain", RIG_LEVEL_VOXGAIN, LevelKind::Frac, T},
        {"VOXDELAY", "VOX delay", RIG_LEVEL_VOXDELAY, LevelKind::Tenths, T},
        {"MONITOR_GAIN", "Monitor level", RIG_LEVEL_MONITOR_GAIN, LevelKind::Frac, T},
        {"KEYSPD", "Keyer speed", RIG_LEVEL_KEYSPD, LevelKind::Wpm, T},
    };
    return rows;
}

// NB, NR, APF and COMP also name level rows, with other masks, so functions need a lookup separate
// from the levels.
const std::vector<FuncRow>& func_rows() {
    static const std::vector<FuncRow> rows{
        {"NB", "Noise blanker", RIG_FUNC_NB, R},
        {"NB2", "Noise blanker 2", RIG_FUNC_NB2, R},
        {"NR", "Noise reduction", RIG_FUNC_NR, R},
        {"ANF", "Auto notch", RIG_FUNC_ANF, R},
        {"MN", "Manual notch", RIG_FUNC_MN, R},
        {"APF", "Audio peak filter", RIG_FUNC_APF, R},
        {"AFC", "AFC", RIG_FUNC_AFC, R},
        {"MUTE", "Mute", RIG_FUNC_MUTE, R},
        {"DUAL_WATCH", "Dual watch", RIG_FUNC_DUAL_WATCH, R},
        {"COMP", "Compressor", RIG_FUNC_COMP, T},
        {"VOX", "VOX", RIG_FUNC_VOX, T},
        {"MON", "Monitor", RIG_FUNC_MON, T},
        {"TUNER", "Antenna tuner", RIG_FUNC_TUNER, PanelGroup::Tuning},
        {"LOCK", "Dial lock", RIG_FUNC_LOCK, PanelGroup::Tuning},
        {"RIT", "RIT", RIG_FUNC_RIT, PanelGroup::Tuning},
        {"XIT", "XIT", RIG_FUNC_XIT, PanelGroup::Tuning},
    };
    return rows;
}

// Hamlib's OFF, FAST, MEDIUM, SLOW and AUTO, for a rig that lists none.
constexpr std::array<std::int32_t, 5> kDefaultAgc{0, 2, 5, 3, 6};

// "Off" with value 0 always leads, so steps of 10 and 20 give Off, 10 dB and 20 dB. Even an empty
// list yields that one entry, which is why probe_level tests for no steps beforehand.
std::vector<PanelChoice> db_choices(const std::vector<std::int32_t>& values) {
    std::vector<PanelChoice> out{{"Off", 0}};
    for (auto v : values) out.push_back({fmt::format("{} dB", v), static_cast<double>(v)});
    return out;
}

int mode_rank(std::string_view m) {
    static constexpr std::array<std::string_view, 15> order{"USB", "LSB",    "PKTUSB", "PKTLSB", "CW",
                                                            "CWR", "AM",     "PKTAM",  "FM",     "PKTFM",
                                                            "FMN", "PKTFMN", "WFM",    "RTTY",   "RTTYR"};
    auto it = std::find(order.begin(), order.end(), m);
    // Unlisted modes share rank 15, one past RTTYR at 14, and so sort last. The number must grow
    // with the table, or unlisted modes would tie with listed ones.
    return it == order.end() ? 15 : static_cast<int>(it - order.begin());
}

const char* group_text(PanelGroup g) {
    switch (g) {
        case PanelGroup::Receive: return "receive";
        case PanelGroup::Transmit: return "transmit";
        case PanelGroup::Tuning: return "tuning";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so compilers can
    // warn when a new enumerator lacks a case.
    return "receive";
}
const char* level_kind_text(LevelKind k) {
    switch (k) {
        case LevelKind::Frac: return "frac";
        case LevelKind::Choice: return "choice";
        case LevelKind::Hz: return "hz";
        case LevelKind::Tenths: return "tenths";
        case LevelKind::Wpm: return "wpm";
    }
    return "frac";
}
const char* meter_kind_text(MeterKind k) {
    switch (k) {
        case MeterKind::S: return "s";
        case MeterKind::Frac: return "frac";
        case MeterKind::Watts: return "watts";
        case MeterKind::Swr: return "swr";
        case MeterKind::Volts: return "volts";
        case MeterKind::Amps: return "amps";
        case MeterKind::Celsius: return "celsius";
        case MeterKind::SwrFlag: return "swrflag";
    }
    return "frac";
}

// Probes one level row; none when the rig offers it without what it needs.
std::optional<PanelLevel> probe_level(hb::HamlibRig& rig, const LevelRow& row, std::uint64_t get, std::uint64_t set) {
    // Starts with a range of 0 to 1 and no step, which stays in force when the radio reports no
    // granularity for the level.
    PanelLevel l{row.name, row.label, {}, 0, 1, 0, (get & row.mask) != 0, (set & row.mask) != 0, row.group, row.kind};
    if (auto g = rig.level_granularity(row.mask)) {
        l.min = g->min;
        l.max = g->max;
        l.step = g->step;
        // A float level reported as 0 to 0 carries no range, so it gets the usual 0 to 1. Integer
        // levels keep the zeros, which the Hz branch below looks for.
        if (g->is_float && l.min == 0 && l.max == 0) l.max = 1;
    }
    std::string_view name = row.name;
    if (name == "PREAMP" || name == "ATT") {
        auto steps = rig.state_list(name == "PREAMP" ? 0 : 1);
        // Without any steps there is nothing to choose, so the row is dropped. AGC differs: it
        // falls back to the default list and stays.
        if (steps.empty()) return std::nullopt;
        l.choices = db_choices(steps);
    } else if (name == "AGC") {
        auto values = rig.state_list(2);
        if (values.empty()) values.assign(kDefaultAgc.begin(), kDefaultAgc.end());
        l.choices = agc_choices(values);
    }
    // Choices overrule the range taken from the granularity: attenuator steps 6, 12 and 18 give a
    // minimum of 0, from Off, and a maximum of 18.
    if (!l.choices.empty()) {
        l.min = l.choices.front().value;
        l.max = std::max_element(l.choices.begin(), l.choices.end(), [](auto& a, auto& b) {
                    return a.value < b.value;
                })->value;
    }
    // A slider in Hz is useless without a range. IF shift takes the radio's limit both ways, so
    // 1200 gives -1200 to 1200; the notch gets 0 to 4000; other rows, or an IF shift with no
    // limit, are left out.
    if (l.kind == LevelKind::Hz && l.min == 0 && l.max == 0) {
        if (name == "IF" && rig.ifshift_limit() != 0) {
            l.max = static_cast<double>(rig.ifshift_limit());
            l.min = -l.max;
        } else if (name == "NOTCHF") {
            l.max = 4000;
        } else {
            return std::nullopt;
        }
    }
    // The negated test turns NaN as well as negative steps into 0.
    if (!(l.step > 0)) l.step = 0;
    return l;
}

void erase_meter(std::vector<PanelMeter>& meters, std::string_view name) {
    std::erase_if(meters, [&](const PanelMeter& m) { return m.name == name; });
}
bool has_meter(const std::vector<PanelMeter>& meters, std::string_view name) {
    return std::any_of(meters.begin(), meters.end(), [&](const PanelMeter& m) { return m.name == name; });
}

}  // namespace

// Upper-cases the first character and lower-cases all the rest, so "MEDIUM" becomes "Medium" and a
// second word stays in lower case. Empty text gives "?", so a choice never has a blank label.
std::string title_case_name(std::string_view text) {
    if (text.empty()) return "?";
    // Built once, on first use. The named locale may be absent from the system, in which case the
    // constructor throws and the classic locale stands in.
    static const std::locale utf8 = [] {
        try {
            return std::locale("C.UTF-8");
        } catch (...) {
            return std::locale::classic();
        }
    }();
    const auto& ct = std::use_facet<std::ctype<wchar_t>>(utf8);
    std::string out;
    size_t i = 0;
    bool first = true;
    while (i < text.size()) {
        // next_utf8 moves i past the character it reads; nothing else advances the loop.
        char32_t c = text::next_utf8(text, i);
        wchar_t w = static_cast<wchar_t>(c);
        w = first ? ct.toupper(w) : ct.tolower(w);
        text::append_utf8(out, static_cast<char32_t>(w));
        first = false;
    }
    return out;
}

std::vector<PanelChoice> agc_choices(const std::vector<std::int32_t>& values) {
    std::vector<PanelChoice> out;
    out.reserve(values.size());
    for (auto v : values) out.push_back({title_case_name(hb::agc_level_name(v)), static_cast<double>(v)});
    return out;
}

// Searches meters before levels. The two tables share no names, so the order does not affect the
// result; an unknown name gives no value.
std::optional<std::uint64_t> panel_level_bit(std::string_view name) {
    for (const auto& r : meter_rows())
        if (name == r.name) return r.mask;
    for (const auto& r : level_rows())
        if (name == r.name) return r.mask;
    return std::nullopt;
}

std::optional<std::uint64_t> panel_func_bit(std::string_view name) {
    for (const auto& r : func_rows())
        if (name == r.name) return r.mask;
    return std::nullopt;
}

// Removes duplicates, then sorts by mode_rank: PKTUSB, USB, FM, USB becomes USB, PKTUSB, FM. The
// set takes its own copy of each name before the original is moved out, and the stable sort keeps
// unlisted modes in the order they first came.
std::vector<std::string> rank_modes(std::vector<std::string> names) {
    std::vector<std::string> unique;
    std::unordered_set<std::string> seen;
    for (auto& n : names)
        if (seen.insert(n).second) unique.push_back(std::move(n));
    std::stable_sort(unique.begin(), unique.end(),
                     [](const std::string& a, const std::string& b) { return mode_rank(a) < mode_rank(b); });
    return unique;
}

// Reads the radio's capabilities, so it needs an open radio. The corrections to the meters run
// after all tables have been walked, and their order matters: the power level is turned into a
// meter only once it is settled that no real power meter is present.
RigPanelCaps probe_panel_caps(hb::HamlibRig& rig, std::uint32_t model) {
    RigPanelCaps caps;
    // The masks at 0 and 1 are the levels that can be read and set, those at 2 and 3 the
    // functions. A row is kept if either direction works, and its flags record which.
    const std::uint64_t get_l = rig.state_mask(0), set_l = rig.state_mask(1);
    const std::uint64_t get_f = rig.state_mask(2), set_f = rig.state_mask(3);
    for (const auto& row : level_rows())
        if ((get_l | set_l) & row.mask)
            if (auto l = probe_level(rig, row, get_l, set_l)) caps.levels.push_back(std::move(*l));
    for (const auto& row : func_rows())
        if ((get_f | set_f) & row.mask)
            caps.funcs.push_back({row.name, row.label, row.group, (get_f & row.mask) != 0, (set_f & row.mask) != 0});
    // A meter is only ever read, so the set mask plays no part here.
    for (const auto& row : meter_rows())
        if (get_l & row.mask) caps.meters.push_back({row.name, row.label, row.kind, row.tx});
    if (model == 1023 || model == 1043) {  // the FT-897's ALC reads nothing, its SWR is only high or not
        erase_meter(caps.meters, "ALC");
        for (auto& m : caps.meters)
            if (m.name == "SWR") m.kind = MeterKind::SwrFlag;
    }
    // When the radio reports power both in watts and as a fraction, only the watts are shown.
    if (has_meter(caps.meters, "RFPOWER_METER_WATTS")) erase_meter(caps.meters, "RFPOWER_METER");
    if (!has_meter(caps.meters, "RFPOWER_METER") && !has_meter(caps.meters, "RFPOWER_METER_WATTS")) {
        auto it = std::find_if(caps.levels.begin(), caps.levels.end(), [](auto& l) { return l.name == "RFPOWER"; });
        // A power level that can be read but not set is no control, so it moves to the meters. It
        // keeps the name RFPOWER, which panel_level_bit still finds among the level rows.
        if (it != caps.levels.end() && it->get && !it->set) {
            caps.levels.erase(it);
            // Goes in second, after the signal meter, or first when the list is empty.
            caps.meters.insert(caps.meters.begin() + std::min<size_t>(1, caps.meters.size()),
                               PanelMeter{"RFPOWER", "Power", MeterKind::Frac, true});
        }
    }
    const std::uint32_t vfos = rig.vfo_list();
    const bool a = vfos & RIG_VFO_A, b = vfos & RIG_VFO_B, main = vfos & RIG_VFO_MAIN, sub = vfos & RIG_VFO_SUB;
    const bool set_vfo = rig.has_cap(0), get_vfo = rig.has_cap(1);
    // Selectable VFOs are listed only if the radio can set one, and the A/B pair wins over
    // Main/Sub when it has both. A lone VFO gives an empty list, as there is nothing to switch to.
    if (set_vfo) {
        if (a && b) caps.vfos = {"VFOA", "VFOB"};
        else if (main && sub) caps.vfos = {"Main", "Sub"};
    }
    // The toggle is offered only where a VFO cannot be selected directly, so it never appears
    // beside a VFO list.
    caps.vfo_toggle = !set_vfo && a && b && rig.has_cap(8);
    caps.vfo_get = !caps.vfos.empty() && get_vfo;
    // A limit of 0 tells the panel that the radio has no such offset control.
    caps.rit_max_hz = rig.has_cap(2) ? static_cast<std::int32_t>(rig.state_limit(hb::OffsetKind::Rit)) : 0;
    caps.xit_max_hz = rig.has_cap(4) ? static_cast<std::int32_t>(rig.state_limit(hb::OffsetKind::Xit)) : 0;
    caps.steps_hz = rig.state_int_list();
    caps.rit_get = rig.has_cap(3);
    caps.xit_get = rig.has_cap(5);
    caps.step_get = rig.has_cap(7);
    caps.ptt_get = rig.has_cap(9);
    // The grouped transmit modes and the radio's own mode list overlap; rank_modes below removes
    // the repeats.
    std::vector<std::string> modes = mode_groups(model);
    const std::uint64_t mode_bits = rig.mode_list();
    // The shifted 1 has to be 64 bits wide, since shifting a plain int this far is undefined. Bits
    // without a name are skipped.
    for (int bit = 0; bit < 64; ++bit)
        if (mode_bits & (std::uint64_t{1} << bit))
            if (auto n = hb::mode_name(std::uint64_t{1} << bit); !n.empty()) modes.push_back(std::move(n));
    caps.modes = rank_modes(std::move(modes));
    return caps;
}

// Writes the capabilities for the panel, with read_only passed through from the caller. The flags
// for reading a function, RIT, XIT, step, PTT or VFO are not part of the output; only levels carry
// their get flag.
Result<std::string> rig_panel_json(const RigPanelCaps& caps, bool read_only) {
    using J = nlohmann::ordered_json;
    // Created as arrays so that a radio without any meters, levels or functions yields [] and not
    // null.
    J meters = J::array(), levels = J::array(), funcs = J::array();
    for (const auto& m : caps.meters)
        meters.push_back({{"name", m.name}, {"label", m.label}, {"kind", meter_kind_text(m.kind)}, {"tx", m.tx}});
    for (const auto& l : caps.levels) {
        J choices = J::array();
        for (const auto& c : l.choices) choices.push_back({{"value", c.value}, {"label", c.label}});
        levels.push_back({{"name", l.name},
                          {"label", l.label},
                          {"kind", level_kind_text(l.kind)},
                          {"group", group_text(l.group)},
                          {"set", l.set},
                          {"get", l.get},
                          {"min", l.min},
                          {"max", l.max},
                          {"step", l.step},
                          {"choices", std::move(choices)}});
    }
    for (const auto& f : caps.funcs)
        funcs.push_back({{"name", f.name}, {"label", f.label}, {"group", group_text(f.group)}, {"set", f.set}});
    J out{{"meters", std::move(meters)},   {"levels", std::move(levels)},   {"funcs", std::move(funcs)},
          {"rit_max_hz", caps.rit_max_hz}, {"xit_max_hz", caps.xit_max_hz}, {"steps_hz", caps.steps_hz},
          {"modes", caps.modes},           {"vfo_toggle", caps.vfo_toggle}, {"vfos", caps.vfos},
          {"read_only", read_only}};
    // dump throws on text that is not valid UTF-8, for instance in a label; the caller gets an
    // error result instead of the exception.
    try {
        return out.dump();
    } catch (const nlohmann::json::exception& e) {
        return fail(fmt::format("rig panel: {}", e.what()));
    }
}

}  // namespace corvane::audio
