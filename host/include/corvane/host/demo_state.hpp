// The simulated engine's whole state. One DemoState sits behind one mutex,
// shared by the feed thread and the event source; every random draw, tick and
// message built from it happens under that mutex. Lock order: the state first,
// then the event bus; the web API's configuration lock is never taken with it.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "corvane/host/demo_rng.hpp"

namespace corvane::host {

// 0 FM narrow, 1 FM wide, 2 HF (the values travel as one byte).
enum class DemoMode : uint8_t { FmNarrow = 0, FmWide = 1, Hf = 2 };

inline bool demo_is_hf(DemoMode m) { return m == DemoMode::Hf; }
inline bool demo_is_wide(DemoMode m) { return (static_cast<uint8_t>(m) & 1) != 0; }

// A simulated frame on the air. Kind 0 is a band centred on 1500 Hz (lo, hi
// unused), kind 1 a band from lo to hi; a width of 0 or less draws four
// hopping tones instead of a band.
struct DemoFrame {
    uint8_t kind = 0;
    double lo = 0, hi = 0;
    double start = 0, end = 0;  // seconds since the demo's start
    double width = 0;
    double level = 0;  // dB
};

// What happens inside the simulated engine that is not a host line.
struct ConnectAttempt {
    std::string call;
    uint32_t attempt = 1;
    uint32_t attempts = 1;
};
struct IncomingCall {};
struct QrtReceived {};
struct TimeoutSeen {};
struct HeardTooLate {
    double late_s = 0;
    double decode_s = 0;
};
using EngineEvent = std::variant<ConnectAttempt, IncomingCall, QrtReceived, TimeoutSeen, HeardTooLate>;

// One engine-style activity line.
struct ActivityRecord {
    std::string text;
    std::string kind;  // "warn", "info", "fail", "connect" or "disconnect"
    double t = 0;
};

enum class SessionPhase { Idle, Connecting, Linked };

// The engine-style activity log's view of the current session. The fields from
// linked_at to timed_out mean nothing while the phase is Idle.
struct SessionLog {
    SessionPhase phase = SessionPhase::Idle;
    double linked_at = 0;
    std::optional<std::string> peer;
    double started_at = 0;
    uint64_t tx_bytes = 0, rx_bytes = 0;
    double snr_sum = 0;
    uint32_t max_tx_bps = 0, max_rx_bps = 0;
    uint32_t snr_count = 0;
    bool incoming = false;
    bool timed_out = false;
    std::optional<std::string> last_command;
    bool soundcard_ok = true;
};

// The kinds of timed script step and their payloads.
namespace step {
struct Frame {
    uint8_t kind = 0;
    double lo = 0, hi = 0, start = 0, end = 0, width = 0, level = 0;  // start, end from the cycle start
};
struct HostLine {
    std::string dir, line;
};
struct ClipUntil {
    double until = 0;  // from the cycle start
};
struct CallsKnown {
    bool known = true;
};
struct Engine {
    EngineEvent event;
};
struct IncomingFailed {};
struct Activity {
    std::string text, kind;
};
struct HfConstellation {
    double snr = 0;
    uint32_t bw = 2300;
    uint32_t level = 1;
};
struct FmConstellation {
    double snr = 0;
    uint32_t level = 1;
};
struct Light {
    std::string code;
    double secs = 0;
    uint8_t dir = 0;  // 0 receive, 1 transmit
    bool red = false;
};
}  // namespace step

using StepKind =
    std::variant<step::Frame, step::HostLine, step::ClipUntil, step::CallsKnown, step::Engine, step::IncomingFailed,
                 step::Activity, step::HfConstellation, step::FmConstellation, step::Light>;

struct ScriptStep {
    double time = 0;  // from the cycle start in a script; since the demo's start once scheduled
    StepKind kind;
};

// Pairs the history message can send back; the demo keeps at most this many
// (an hour of links at one a second), dropping the oldest, so a demo left
// running for days does not grow without end.
inline constexpr size_t kSnrHistoryMax = 3600;
inline constexpr size_t kRingMax = 300;
// The bytes a backlog ring keeps at most (the newest message always stays):
// every new client is sent both rings, so long host lines from one client
// must not grow the demo, nor what each later client is sent, without end.
inline constexpr size_t kRingBytesMax = size_t{1} << 20;

struct DemoState {
    DemoMode mode = DemoMode::Hf;
    DemoRng rng{7};
    std::deque<ScriptStep> schedule;
    std::deque<std::pair<double, double>> snr_history;
    std::deque<std::string> log_ring;
    std::deque<std::string> activity_ring;
    double start_wall = 0;  // seconds since 1970 at the start
    int64_t cycle = -1;
    double clip_until = 0;
    std::vector<DemoFrame> frames;
    std::vector<double> spectrum_row;
    std::optional<double> snr;
    std::optional<uint64_t> buffer = 0;
    std::optional<double> link_t0;
    std::string state = "idle";
    std::optional<std::string> peer;
    std::optional<std::string> bitrate_tx, bitrate_rx;
    uint64_t tx_bytes = 0, rx_bytes = 0;
    int64_t drive = -5;
    double tune_until = 0;
    uint32_t bw = 2300;
    bool ptt = false, busy = false, listen = false, calls_known = false;
    SessionLog session_log;

    // Seconds since the start on the monotonic clock, and the system clock in
    // seconds since 1970: both replaceable so a test can drive a whole cycle
    // at its own pace.
    std::function<double()> uptime;
    std::function<double()> wall_clock;
};

// A fresh state for the mode: seeded generator, the spectrum row of the mode's
// width at -95 dB, the clocks reading real time from now on.
DemoState make_demo_state(DemoMode mode);

// Seconds since the start, with fraction (never below 0).
double demo_uptime(const DemoState& s);
// The "t" scale of every demo message: start_wall + uptime.
double demo_now(const DemoState& s);

}  // namespace corvane::host
