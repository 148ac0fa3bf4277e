// The range of frequencies the radio control sets, shared with validation.
#pragma once

#include "corvane/base/result.hpp"

namespace corvane::audio {

// Accepts 10 kHz to 10 GHz, both ends included; NaN and everything else fail
// with "{} Hz is not a radio frequency (10 kHz to 10 GHz)", the number in its
// shortest decimal form.
Status check_radio_frequency(double hz);

}  // namespace corvane::audio
