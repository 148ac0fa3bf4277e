// The process-wide list of every registered push-to-talk's shared state.
// Entries do not own the states; a dead entry is pruned at the next
// registration and skipped everywhere else.
#pragma once

#include <memory>
#include <vector>

#include "corvane/audio/ptt/ptt.hpp"
#include "corvane/mutex.hpp"

namespace corvane::audio::detail {

struct PttRegistry {
    Mutex mu;
    std::vector<std::weak_ptr<PttShared>> entries GUARDED_BY(mu);
    // Push-to-talks let go of while their release was not confirmed: kept
    // alive (so still released by the watchdog, the exit and the failure
    // hook) until a release works.
    std::vector<std::shared_ptr<PttShared>> unreleased GUARDED_BY(mu);
    // The signal path's room for its shares, reserved at each registration so
    // that taking them allocates nothing.
    std::vector<std::shared_ptr<PttShared>> signal_shares GUARDED_BY(mu);
};

PttRegistry& ptt_registry();

// Forgets an unreleased push-to-talk once its release has worked.
void forget_unreleased(const PttShared* state);

// The watchdog of one push-to-talk; runs until the state is gone.
void ptt_watchdog(const std::weak_ptr<PttShared>& state, double max, const PttReleaseCallback& on_release);

}  // namespace corvane::audio::detail
