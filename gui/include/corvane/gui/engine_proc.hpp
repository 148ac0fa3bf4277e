// `EngineProc`: the engine process. Created with no engine; starting one comes
// with the engine supervision, and so does its quit-line stop.
#pragma once

#include <mutex>

#include "corvane/result.hpp"

namespace corvane::gui {

class EngineProc {
public:
    // Stops a running engine; with none running there is nothing to do.
    Status stop() {
        std::lock_guard lock(mu_);
        return {};
    }

private:
    std::mutex mu_;
};

}  // namespace corvane::gui
