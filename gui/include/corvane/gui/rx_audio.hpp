// `RxAudio`: the received-audio stream. Created stopped (generation 0); the
// stream comes with the engine supervision.
#pragma once

#include <cstdint>
#include <mutex>

namespace corvane::gui {

class RxAudio {
public:
    std::uint64_t generation() const {
        std::lock_guard lock(mu_);
        return generation_;
    }

private:
    mutable std::mutex mu_;
    std::uint64_t generation_ = 0;
};

}  // namespace corvane::gui
