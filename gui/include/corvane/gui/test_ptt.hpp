// The push-to-talk of the audio tests, built from the configuration's
// `ptt.method` (exact, case-sensitive) and registered with the limit
// `ptt.max`: its watchdog takes down a key held too long, and the failure
// hook and the exit sequence release it.
#pragma once

#include <memory>

#include "corvane/audio/ptt/ptt.hpp"
#include "corvane/base/result.hpp"
#include "corvane/host/config.hpp"

namespace corvane::gui {

// None for "vox" (the radio keys on the sound); an error text for the methods
// these tests cannot key ("host", "trusdx", an unknown one) and for a device
// that does not open.
Result<std::shared_ptr<audio::Ptt>> build_ptt(const host::Config& config);

}  // namespace corvane::gui
