/*
 * Accepts frequencies from 10 kHz to 10 GHz, both ends included, and fails otherwise with the
 * value in the message.
 */
#include "corvane/audio/rig/rig_frequency.hpp"

#include <fmt/format.h>

#include "corvane/base/text.hpp"

namespace corvane::audio {

Status check_radio_frequency(double hz) {
    if (hz >= 10'000.0 && hz <= 10'000'000'000.0) return {};  // false for NaN
    return fail(fmt::format("{} Hz is not a radio frequency (10 kHz to 10 GHz)", text::format_float(hz)));
}

}  // namespace corvane::audio
