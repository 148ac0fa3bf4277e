/*
 * Gives system-clock time as fractional seconds since the epoch, clamping earlier times to 0.
 */
#include "corvane/base/wall_clock.hpp"

#include <chrono>

namespace corvane {

double wall_seconds() {
    using namespace std::chrono;
    double secs = duration<double>(system_clock::now().time_since_epoch()).count();
    return secs < 0 ? 0 : secs;
}

}  // namespace corvane
