// `ObserverProc`: the observer process. Created with no observer (run number
// 0); starting one comes with the observer supervision.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>

#include "corvane/result.hpp"

namespace corvane::gui {

class ObserverProc {
public:
    // Stops a running observer within `deadline`; with none running there is nothing to do.
    Status stop(std::chrono::milliseconds deadline) {
        std::lock_guard lock(mu_);
        return {};
    }

private:
    std::mutex mu_;
    std::uint64_t run_ = 0;
};

}  // namespace corvane::gui
