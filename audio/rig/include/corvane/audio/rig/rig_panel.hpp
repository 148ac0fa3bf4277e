// The radio's front panel as the Radio view shows it: what the model can read
// and set (probed once at open, from Hamlib's capabilities, without talking
// to the radio) and the values last read while a panel watch is set.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/base/result.hpp"

namespace corvane::hamlib_binding {
class HamlibRig;
}

namespace corvane::audio {

enum class PanelGroup : std::uint8_t { Receive = 0, Transmit = 1, Tuning = 2 };
enum class LevelKind : std::uint8_t { Frac = 0, Choice = 1, Hz = 2, Tenths = 3, Wpm = 4 };
enum class MeterKind : std::uint8_t {
    S = 0,
    Frac = 1,
    Watts = 2,
    Swr = 3,
    Volts = 4,
    Amps = 5,
    Celsius = 6,
    SwrFlag = 7
};

struct PanelChoice {
    std::string label;
    double value = 0;
    bool operator==(const PanelChoice&) const = default;
};

struct PanelLevel {
    std::string name, label;
    std::vector<PanelChoice> choices;
    double min = 0, max = 0, step = 0;
    bool get = false, set = false;
    PanelGroup group = PanelGroup::Receive;
    LevelKind kind = LevelKind::Frac;
};

struct PanelFunc {
    std::string name, label;
    PanelGroup group = PanelGroup::Receive;
    bool get = false, set = false;
};

struct PanelMeter {
    std::string name, label;
    MeterKind kind = MeterKind::Frac;
    bool tx = false;
    bool operator==(const PanelMeter&) const = default;
};

struct RigPanelCaps {
    std::vector<PanelLevel> levels;
    std::vector<PanelFunc> funcs;
    std::vector<PanelMeter> meters;
    std::vector<std::int64_t> steps_hz;
    std::vector<std::string> vfos;
    std::vector<std::string> modes;
    std::int32_t rit_max_hz = 0, xit_max_hz = 0;
    bool vfo_toggle = false, vfo_get = false;
    bool rit_get = false, xit_get = false, step_get = false, ptt_get = false;
};

// The live values; absent from the status until the first pass writes them.
struct PanelValues {
    std::optional<std::int32_t> rit_hz, xit_hz, step_hz;
    std::optional<std::string> vfo;
    std::map<std::string, double> levels;
    std::map<std::string, bool> funcs;
    std::map<std::string, double> meters;
    double meters_at = 0;  // wall clock, seconds since 1970; 0 before the first pass
    std::optional<bool> radio_tx;
    bool operator==(const PanelValues&) const = default;
};

// Reads capabilities and rig state only. `model` picks the adjustments some
// models need (the FT-897's meters).
RigPanelCaps probe_panel_caps(hamlib_binding::HamlibRig& rig, std::uint32_t model);

// The first character upper-cased, the rest lower-cased; "?" for "".
std::string title_case_name(std::string_view text);
std::vector<PanelChoice> agc_choices(const std::vector<std::int32_t>& values);
// Hamlib's level bit of a level or meter name, its function bit of a function
// name, from the panel's tables; none for other names.
std::optional<std::uint64_t> panel_level_bit(std::string_view name);
std::optional<std::uint64_t> panel_func_bit(std::string_view name);
// The mode names sorted by the panel's rank (USB, LSB, PKTUSB, ...), stably,
// repeats removed keeping the first.
std::vector<std::string> rank_modes(std::vector<std::string> names);

// The panel description in the Radio view's field names; `read_only` as the
// setup says.
Result<std::string> rig_panel_json(const RigPanelCaps& caps, bool read_only);

}  // namespace corvane::audio
