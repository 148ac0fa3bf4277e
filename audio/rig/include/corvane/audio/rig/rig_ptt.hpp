// Keying by CAT on the rig thread: the PTT command itself, and the job that
// retunes around it for a split by VFO and retries a release that failed.
#pragma once

#include "corvane/audio/rig/rig_handle.hpp"
#include "corvane/base/result.hpp"

namespace corvane::audio {

// Hamlib's PTT on the current VFO: off, or on with the value the model and
// ptt.hamlib_source call for (1 on, 2 microphone, 3 data).
Status set_ptt_cat(RigThreadState& rig, bool on);

// The value set_ptt_cat keys with.
int ptt_on_value(const RigThreadState& rig);

// The PTT job: key or release, `queued_at` being when the caller queued it.
Status rig_cmd_set_ptt(RigThreadState& rig, bool on, RigClock::time_point queued_at);

}  // namespace corvane::audio
