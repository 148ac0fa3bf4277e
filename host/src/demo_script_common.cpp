/*
 * Holds what the demo scripts share: two fixed texts, the byte count of a burst, and the final
 * ordering of the steps by time.
 */
#include <algorithm>

#include "corvane/host/demo_script.hpp"

namespace corvane::host {

const char* const kDemoKissLine = "40 c00086a240404040609c64868298986503f0515256206f6e2031342e313035204d487a2c203733c0";
const char* const kDemoNoAppWarning = "WARNING: no application is connected (command port 8300 or the /host WebSocket)";

// 705 bps over 3.6 s is 317.25 and returns 317.
uint64_t burst_bytes(double rate, double seconds) {
    double b = rate * seconds * 0.125;
    return b > 0 ? static_cast<uint64_t>(b) : 0;
}

std::vector<ScriptStep> detail::ScriptBuilder::sorted() && {
    // The sort is stable, so steps with equal times keep the order they were added in.
    std::stable_sort(steps_.begin(), steps_.end(),
                     [](const ScriptStep& a, const ScriptStep& b) { return a.time < b.time; });
    return std::move(steps_);
}

}  // namespace corvane::host
