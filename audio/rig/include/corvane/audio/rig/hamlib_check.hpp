// The CAT check behind the rig test: open the configured radio, read its
// whole state once and report it in one sentence, such as
//   "Hamlib NET rigctl answered: 145.000.000 MHz FM 15000 Hz,
//    VFO A; CAT round trip 0.1 ms (frequency and mode read in 0 ms)"
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "corvane/audio/rig/hamlib_open.hpp"
#include "corvane/audio/rig/rig_handle.hpp"
#include "corvane/audio/rig/rig_setup.hpp"
#include "corvane/base/result.hpp"

namespace corvane::audio {

// What one state read found; the rig thread's owner copies the frequency,
// mode, width, time and round trip into the radio's status.
struct RigStateReading {
    double freq_hz = 0;  // less the rig's offset
    std::string mode;
    std::int64_t width_hz = 0;
    std::optional<std::uint32_t> vfo;  // none when the VFO could not be read
    double rtt_ms = 0;                 // the median of five timed reads
    double read_ms = 0;                // the first frequency and mode reads together
    double updated = 0;                // wall clock, seconds since 1970
    std::string sentence;
};

// On the rig's own thread. The first failing read ends it in that read's
// words; a VFO that cannot be read only leaves the VFO out.
Result<RigStateReading> read_rig_state(OpenedRig& opened);

// The sentence for a reading, with the model's title and the rig's frequency offset.
std::string rig_state_sentence(std::string_view title, double offset_hz, const RigStateReading& r);

struct RigTestLimits {
    std::chrono::milliseconds open{20000};
    std::chrono::milliseconds read{30000};
    // After the answer, how long the caller waits for the radio to be closed
    // before leaving its thread running.
    std::chrono::milliseconds close{5000};
};

// The state read as a rig-thread job: the reading also goes into the status.
Result<std::string> rig_cmd_read_state(RigThreadState& rig);

// Opens the radio on its rig thread, reads its state once and closes it. Never waits longer than the limits: "{title}:
// no answer within 20 s" for the open, "{title}: no answer within 30.0 s" for the read.
Result<std::string> run_rig_test(const RigSetup& setup, const RigTestLimits& limits = {});

}  // namespace corvane::audio
