// The one-off application of the configured frequency, mode or split to the
// radio: the radio is opened, one step runs on its rig thread, and the radio
// is closed again.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "corvane/audio/rig/rig_handle.hpp"
#include "corvane/base/result.hpp"
#include "corvane/host/config.hpp"

namespace corvane::host::webapi {

struct RigApplyJob {
    std::string what;        // "freq", "mode" or "split", matched exactly
    std::optional<bool> fm;  // none: the band modem.mode selects
};

struct RigApplyLimits {
    std::chrono::milliseconds open{20000};
    std::chrono::milliseconds step{30000};
    audio::RigHandleLimits handle{};
};

// The step's report, or the open's, the step's or the wait's error.
Result<std::string> rig_apply(const Config& config, const std::string& what, std::optional<bool> fm,
                              const RigApplyLimits& limits = {});

// Queues the step on the rig thread and waits for it at most `deadline`.
Result<std::string> rig_apply_worker(audio::RigHandle& rig, audio::RigQueue queue, std::chrono::nanoseconds deadline,
                                     RigApplyJob job);

// On the rig thread: "split" checks the split, "mode" and "freq" apply the
// band's; anything else is "rig_apply: {}?".
Result<std::string> rig_apply_step(const RigApplyJob& job, audio::RigThreadState& rig);

}  // namespace corvane::host::webapi
