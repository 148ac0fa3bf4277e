// The Observer view's demo: a scripted story of 150 s, played over and over
// as the messages an observer sends (spectrum rows every 0.1 s, progress
// every 0.5 s, and the sessions' and broadcasts' events at their times).
// Every station is a placeholder (N0CALL, N1CALL, N2CALL).
#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "corvane/host/demo_rng.hpp"

namespace corvane::host {

struct ObsDemoMode {
    std::uint32_t level = 0;
    std::string family;  // "fsk", "psk", "ofdm"
};

struct ObsDemoFrame {
    std::string kind;
    std::string detail;
    double start = 0;  // on the air from start up to, not including, end
    double end = 0;
    std::optional<ObsDemoMode> mode;
    double snr = 0;
    bool from_listener = false;
    bool reply = false;
    std::optional<std::string> payload;  // an empty payload differs from none
};

struct ObsDemoSession {
    std::vector<ObsDemoFrame> frames;
    std::string caller;
    std::string listener;
    std::uint64_t number = 0;
    double start = 0;
    double end = 0;
    std::uint32_t bandwidth = 0;
    bool confirmed = false;
};

struct ObsDemoEvent {
    double time = 0;  // seconds since the feed started
    nlohmann::json message;
};

inline constexpr double kObsDemoCycle = 150.0;
inline constexpr int kObsDemoBins = 171;
inline constexpr double kObsDemoHzPerBin = 23.4375;

// The three sessions of the story, built fresh at every call.
std::vector<ObsDemoSession> obsdemo_frames();
// The events of cycle `cycle`, sorted by time (equal times keep their order).
std::vector<ObsDemoEvent> obsdemo_script(std::uint64_t cycle);
std::vector<std::string> obsdemo_hex_bytes(std::string_view bytes);
// "HH:MM:SS.mmm" of t seconds.
std::string obsdemo_clock(double t);

struct ObsDemoActive {
    const ObsDemoFrame* frame = nullptr;
    std::uint32_t bandwidth = 0;
    double since = 0;  // x minus the frame's start
};
std::optional<ObsDemoActive> obsdemo_active_frame(const std::vector<ObsDemoSession>& frames, double x);
std::vector<double> obsdemo_noise_row(DemoRng& rng, int first, int end);
std::vector<double> obsdemo_round1(std::vector<double> row);
// The 171-value row at time t, rounded to 0.1 dB.
std::vector<double> obsdemo_spectrum(DemoRng& rng, const std::vector<ObsDemoSession>& frames, double t);

// The feed thread's body: sends every message with `send` until `stop` is set
// or a send fails. `pass` is the pause between passes.
void obsdemo_feed(const std::function<bool(nlohmann::json)>& send, const std::atomic<bool>& stop,
                  std::chrono::milliseconds pass = std::chrono::milliseconds(25));

}  // namespace corvane::host
