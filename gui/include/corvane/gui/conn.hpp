// `Conn`: the engine status link. Created empty (no address, generation 0);
// the link itself (connect, the status thread, send) comes with the engine
// supervision.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace corvane::gui {

class Conn {
public:
    // A newer connect or disconnect raises it; older link threads retire.
    std::uint64_t generation() const {
        std::lock_guard lock(mu_);
        return generation_;
    }

private:
    mutable std::mutex mu_;
    std::uint64_t generation_ = 0;
    std::optional<std::string> addr_;
};

}  // namespace corvane::gui
