/*
 * Tries one rig setting on the radio at the page's request. rig_apply opens a rig of its own from
 * the configuration, rig_apply_worker passes the job to that handle's queue with a deadline, and
 * rig_apply_step runs there and picks the operation.
 */
#include "corvane/host/webapi_rig_apply.hpp"

#include <fmt/format.h>

#include "corvane/audio/rig/rig_tuning.hpp"
#include "corvane/host/config_derived.hpp"

namespace corvane::host::webapi {

Result<std::string> rig_apply_step(const RigApplyJob& job, audio::RigThreadState& rig) {
    // No value in fm means the setup's own band, true FM and false HF; "split" does not use it.
    audio::RigBand band = !job.fm ? audio::RigBand::Setup : *job.fm ? audio::RigBand::Fm : audio::RigBand::Hf;
    if (job.what == "split") return audio::check_split(rig);
    if (job.what == "mode") return audio::apply_mode(rig, band);
    if (job.what == "freq") return audio::apply_frequency(rig, band);
    return fail(fmt::format("rig_apply: {}?", job.what));
}

Result<std::string> rig_apply_worker(audio::RigHandle& rig, audio::RigQueue queue, std::chrono::nanoseconds deadline,
                                     RigApplyJob job) {
    // The closure owns the job, so it holds no reference to this function's parameter.
    return rig.call<std::string>(queue, deadline,
                                 [job = std::move(job)](audio::RigThreadState& r) { return rig_apply_step(job, r); });
}

Result<std::string> rig_apply(const Config& config, const std::string& what, std::optional<bool> fm,
                              const RigApplyLimits& limits) {
    RigSetup setup = rig_setup_from_config(config);
    if (auto engine = audio::engine_rig()) {
        auto held = audio::status_snapshot(*engine);
        // Both model and port must match: an engine on another radio or port does not stop the
        // test.
        if (held.model == static_cast<std::int32_t>(setup.model) && held.port == setup.port)
            return fail("the running engine holds the radio: its own test does this");
    }
    auto rig = TRY(audio::open_rig(setup, limits.open, limits.handle));
    return rig_apply_worker(*rig, audio::RigQueue::General, limits.step, RigApplyJob{what, fm});
}

}  // namespace corvane::host::webapi
