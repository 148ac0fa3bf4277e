// The "audio-level" events with which the input preview and the test tone
// report their levels ten times a second, and the two loops that send them.
// Members go out in ascending key order; a level that is not a finite number
// goes out as null. -200 dB means silence or nothing measured yet.
//
//   in:  {"alive":true,"floor":-62.1,"gain_db":0.0,"kind":"in","peak":-6.0,"rms":-9.0}
//   out: {"kind":"out","peak":-6.0,"rms":-9.0}
//
// A tone's levels always end with {"kind":"out","peak":-200.0,"rms":-200.0}.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "corvane/audio/sound/capture.hpp"
#include "corvane/audio/sound/output.hpp"

namespace corvane::audio {

inline constexpr const char* kLevelEvent = "audio-level";

// Sends one event's payload (its JSON text).
using LevelEmitter = std::function<void(std::string payload_json)>;

struct InputLevels {
    double rms;    // the newest 10 ms chunk
    double peak;   // the largest |x| of the last 12,000 samples (250 ms)
    double floor;  // the noise-floor reading
};
InputLevels input_levels(const Capture& capture);

std::string in_level_json(bool alive, double floor, double gain_db, double peak, double rms);
std::string out_level_json(double peak, double rms);

// Whether an input still delivers: false from the 10th consecutive tick on
// which the sample count did not move, or at once when the device is down.
class AliveTracker {
public:
    bool tick(std::int64_t total, bool device_alive);

private:
    bool first_ = true;
    std::int64_t last_ = 0;
    int still_ = 0;
};

// The loops' tick, a parameter so tests can shorten it.
struct LevelTiming {
    double tick_secs = 0.1;
    double tone_window_secs = 0.25;  // the output levels look this far back
};

// The preview's loop: an "in" event every tick until the stop flag is found
// set after an event (or before the first). Sends no final event.
void preview_levels(const LevelEmitter& emit, const Capture& capture, const std::atomic<bool>& stop,
                    LevelTiming timing = {});
// The tone's loop: an "out" event every tick of what the output played over
// the last 0.25 s while the stop flag is clear, then the final -200 event.
void tone_levels(const LevelEmitter& emit, Output& output, const std::atomic<bool>& stop, LevelTiming timing = {});

}  // namespace corvane::audio
