// The keyed-too-long watchdog: one thread per push-to-talk with a limit.
#include <fmt/format.h>

#include <thread>

#include "corvane/base/text.hpp"
#include "corvane/log/log.hpp"
#include "ptt_registry.hpp"

namespace corvane::audio::detail {
namespace {

constexpr const char* kTarget = "corvane_audio::ptt";
// A release that keeps failing is retried every period; its error line is
// repeated at most this often, so a dead port does not flood the log.
constexpr auto kFailureLogGap = std::chrono::seconds(1);

}  // namespace

void ptt_watchdog(const std::weak_ptr<PttShared>& weak, double max, const PttReleaseCallback& on_release) {
    using clock = std::chrono::steady_clock;
    const auto period = watchdog_period(max);
    const auto limit = std::chrono::duration<double>(max);
    // When the last failed release was logged; the epoch: not since the last success.
    clock::time_point last_failure_log{};
    bool failure_logged = false;
    for (;;) {
        std::this_thread::sleep_for(period);
        auto shared = weak.lock();
        if (!shared) return;
        bool acted = false;
        IoStatus released;
        std::string description;
        {
            MutexLock lock(shared->mu);
            if (shared->keyed_since) {
                auto now = clock::now();
                auto elapsed = now > *shared->keyed_since ? now - *shared->keyed_since : clock::duration::zero();
                if (elapsed > limit) {
                    acted = true;
                    released = shared->inner->key(false);
                    // A failed release stays keyed and watched: the next
                    // period tries again, for as long as it takes.
                    if (released.ok()) {
                        shared->keyed_since.reset();
                        shared->cut_after = std::chrono::duration<double>(elapsed).count();
                    }
                    description = shared->inner->describe();
                }
            }
        }
        if (acted) {
            auto m = text::format_float(max);
            if (released.ok()) {
                forget_unreleased(shared.get());
                failure_logged = false;
                CV_WARN(kTarget, "ptt: keyed longer than {} s (ptt.max): released {}", m, description);
            } else {
                auto now = clock::now();
                if (!failure_logged || now - last_failure_log >= kFailureLogGap) {
                    failure_logged = true;
                    last_failure_log = now;
                    CV_ERROR(kTarget, "ptt: keyed longer than {} s (ptt.max): release failed: {}", m, released.error());
                }
            }
            if (on_release) {
                MutexLock gate(shared->callback_mu);
                if (!shared->dropped) on_release(max, released.ok());
            }
        }
    }
}

}  // namespace corvane::audio::detail
