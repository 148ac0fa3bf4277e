// Putting the radio on the configured band's frequency and mode, and split
// operation, always reading back what the radio did and saying it in one
// line. Everything but check_settable runs on the rig thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "corvane/audio/rig/rig_handle.hpp"
#include "corvane/base/result.hpp"
#include "corvane/hamlib_binding/rig.hpp"

namespace corvane::audio {

// Which band's frequency, mode and width apply; Setup: the one the setup
// names (FM when modem.mode is "fm").
enum class RigBand { Hf = 0, Fm = 1, Setup = 2 };

// "{name}: the rig is read-only (rig.control = \"read\")", "{name}: not while
// transmitting", or success.
Status check_settable(bool read_only, RigShared& shared, std::string_view name);

// "HF frequency: 14.104.000 MHz → 14.105.000 MHz", with the offset and an
// "(asked for ...)" when the radio ended up 1 Hz or more away.
Result<std::string> apply_frequency(RigThreadState& rig, RigBand band);
// "HF mode: USB → PKTUSB"; a mode the radio did not take is sent once more.
Result<std::string> apply_mode(RigThreadState& rig, RigBand band);
// Sets the mode, waits 120 ms and reads it back: none when the read fails.
Result<std::optional<hamlib_binding::ModeReading>> set_mode_and_read(RigThreadState& rig, std::string_view mode,
                                                                     std::int64_t width_hz);

// The split check of the setup's kind: off fails; rig sets the radio's own
// split; vfo times a retune each way and gives its verdict.
Result<std::string> check_split(RigThreadState& rig);
Result<std::string> apply_split(RigThreadState& rig);
// Sets the split VFO to hz and reads it back; the seconds it took.
Result<double> retune(RigThreadState& rig, double hz);
// The radio's split state and transmit frequency into the status.
void read_split(RigThreadState& rig);

}  // namespace corvane::audio
