// The process-wide list of every registered push-to-talk's shared state.
// Entries do not own the states; a dead entry is pruned at the next
// registration and skipped everywhere else.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "corvane/audio/ptt/ptt.hpp"

namespace corvane::audio::detail {

struct PttRegistry {
    std::mutex mu;
    std::vector<std::weak_ptr<PttShared>> entries;
};

PttRegistry& ptt_registry();

// The watchdog of one push-to-talk; runs until the state is gone.
void ptt_watchdog(std::weak_ptr<PttShared> state, double max, PttReleaseCallback on_release);

}  // namespace corvane::audio::detail
