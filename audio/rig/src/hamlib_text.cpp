/*
 * Turns radio model numbers, frequencies, offsets and VFO codes into short display text, and picks
 * a mode name out of a list. The functions keep no state and report no errors; input they do not
 * recognise gets a fallback text instead.
 */
#include "corvane/audio/rig/hamlib_text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include <hamlib/rig.h>

#include "corvane/base/text.hpp"
#include "corvane/hamlib_binding/model.hpp"

namespace corvane::audio {

std::string model_title(std::uint32_t model) {
    if (auto m = hamlib_binding::rig_model(model)) return fmt::format("{} {}", m->mfg, m->name);
    return fmt::format("model {}", model);
}

std::string format_mhz(double hz) {
    double rounded = std::round(hz);  // halves away from zero
    std::uint64_t whole = 0;
    // A cast of a double beyond the 64-bit range is undefined, so large values are clamped before
    // it.
    if (rounded >= 18446744073709551615.0) whole = UINT64_MAX;
    else if (rounded > 0) whole = static_cast<std::uint64_t>(rounded);  // NaN stays 0
    // 14074000 splits into 14, 74 padded to 074, and 000, giving "14.074.000 MHz".
    return fmt::format("{}.{:03}.{:03} MHz", whole / 1000000, whole / 1000 % 1000, whole % 1000);
}

std::string offset_text(double hz) {
    double rounded = std::round(hz);
    // An offset that rounds to nothing gives no text, so callers can append the result, with its
    // leading space, unconditionally.
    if (rounded == 0 || std::isnan(rounded)) return "";
    return fmt::format(" (offset {}{} Hz)", rounded > 0 ? "+" : "", text::format_fixed(rounded, 0));
}

std::string vfo_name(std::uint32_t vfo) {
    switch (vfo) {
        case RIG_VFO_A: return "A";
        case RIG_VFO_B: return "B";
        case RIG_VFO_SUB: return "Sub";
        case RIG_VFO_MAIN: return "Main";
        case RIG_VFO_CURR: return "current";
        default: break;
    }
    // A combined value names the first of these it holds.
    if ((vfo & RIG_VFO_MAIN_A) == RIG_VFO_MAIN_A) return "Main A";
    if ((vfo & RIG_VFO_MAIN_B) == RIG_VFO_MAIN_B) return "Main B";
    if ((vfo & RIG_VFO_SUB_A) == RIG_VFO_SUB_A) return "Sub A";
    if ((vfo & RIG_VFO_SUB_B) == RIG_VFO_SUB_B) return "Sub B";
    return fmt::format("0x{:x}", vfo);
}

std::string pick_mode(const std::vector<std::string>& modes, std::string_view first, std::string_view second) {
    auto holds = [&](std::string_view m) { return std::find(modes.begin(), modes.end(), m) != modes.end(); };
    if (holds(first)) return std::string(first);
    if (holds(second)) return std::string(second);
    // Returned even though the list lacks it, so the result is no proof that the mode is offered.
    return std::string(first);
}

}  // namespace corvane::audio
