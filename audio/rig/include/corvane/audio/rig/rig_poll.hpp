// The CAT gate, which keeps background reads of the radio away from
// push-to-talk changes, and the reads it lets through: the status poll, the
// panel read, the timed PTT read and the round-trip measurement.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "corvane/audio/rig/rig_handle.hpp"
#include "corvane/base/result.hpp"

namespace corvane::audio {

// What the gate decides from; read one lock at a time.
struct GateInputs {
    std::optional<RigClock::time_point> last_ptt_cmd, key_at, release_at, gap_until;
    bool keyed = false, in_link = false, link_tx = false;
    std::optional<double> slowest_read_ms;
};
GateInputs gate_inputs(RigShared& shared);

// None: go. Else "next to a PTT command", "while transmitting in a link
// (release time not known)" or "waiting for a gap in the link".
std::optional<std::string> cat_gate_at(const GateInputs& in, RigClock::time_point now);
std::optional<std::string> cat_gate(RigShared& shared);
// A PTT job waiting, or the gate objecting.
bool cat_busy(RigShared& shared);

// Rig thread: frequency, then the mode unless busy, then the radio's split
// when it keeps one; the outcome goes into the status.
void poll_status(RigThreadState& rig);

struct PollReading {
    std::string mode;
    double freq_hz = 0;
    std::int64_t width_hz = 0;
};
Result<PollReading> rig_cmd_poll(RigThreadState& rig);
Result<PollReading> rig_status_text(RigHandle& rig, std::chrono::nanoseconds deadline = std::chrono::seconds(10));

// Median seconds of `count` timed reads (PTT, or the frequency once a PTT
// read fails); the median is at index count / 2.
Result<double> rig_cmd_measure_rtt(RigThreadState& rig, std::size_t count);
Result<double> measure_rtt(RigHandle& rig, std::size_t count,
                           std::chrono::nanoseconds deadline = std::chrono::seconds(30));

// Rig thread: the radio's PTT state, the read timed into slowest_read_ms.
Result<std::int32_t> read_ptt(RigThreadState& rig);

// Rig thread: one pass over the panel's meters and three rotating values.
void poll_panel(RigThreadState& rig);

}  // namespace corvane::audio
