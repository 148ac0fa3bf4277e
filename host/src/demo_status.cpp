/*
 * Builds the status message for script time x from the demo state. The frame active at x and noise
 * from the state's generator give the level, which in turn sets the peak. Building a message also
 * changes the state: it takes a random draw and may add to the S/N history, so extra calls alter
 * later output.
 */
#include <algorithm>
#include <cmath>

#include "corvane/host/demo_messages.hpp"

namespace corvane::host {

using nlohmann::json;

// The pointer refers into s.frames, so use it before that list changes. Both ends count as inside,
// and if frames overlap the first in the list wins.
const DemoFrame* demo_active_frame(const DemoState& s, double x) {
    for (const auto& f : s.frames)
        if (f.start <= x && x <= f.end) return &f;
    return nullptr;
}

double demo_frame_ramp(const DemoFrame& f, double x) {
    // Rises over the first 0.05 s and falls over the last: for a frame from 8.0 to 10.1, x = 8.01
    // gives 0.2.
    double r = std::min((x - f.start) / 0.05, (f.end - x) / 0.05);
    return std::clamp(r, 0.0, 1.0);
}

namespace {

template <class T>
json opt(const std::optional<T>& v) {
    return v ? json(*v) : json(nullptr);
}

}  // namespace

std::string demo_status_json(DemoState& s, double x) {
    const double t = s.start_wall + x;
    // About once a second (status goes out every quarter second).
    if (s.state == "linked" && s.snr && std::llround(4 * x) % 4 == 0) {
        s.snr_history.emplace_back(t, *s.snr);
        while (s.snr_history.size() > kSnrHistoryMax) s.snr_history.pop_front();
    }

    const DemoFrame* f = demo_active_frame(s, x);
    double level;
    if (s.ptt) {
        level = s.rng.uniform(-1, 1) - 71;
    } else {
        double n = s.rng.uniform(-1.5, 1.5);
        // A frame level of 12 at full ramp gives 30 - 61 = -31 before noise.
        level = f ? (f->level + 18) * demo_frame_ramp(*f, x) - 61 + n : -59 + n;
    }
    double peak = std::min(level + 11, -1.0);
    if (x < s.clip_until && f) peak = -0.1;

    const bool calls = s.cycle > 0 || s.calls_known;
    json m = {
        {"audio_ok", true},
        {"bitrate_rx", opt(s.bitrate_rx)},
        {"bitrate_tx", opt(s.bitrate_tx)},
        {"buffer", opt(s.buffer)},
        {"busy", s.busy},
        {"bw", s.bw},
        {"chat", false},
        {"cmd_client", true},
        {"cmd_peer", "127.0.0.1:51234"},
        {"compression", "TEXT"},
        {"data_client", true},
        {"data_peer", "127.0.0.1:51236"},
        {"drive", s.drive},
        {"faults", json::array()},
        {"floor_db", -61.0},
        {"fm_bw", demo_is_wide(s.mode) ? "wide" : "narrow"},
        {"input_alive", true},
        {"kiss_clients", 1},
        {"kiss_peers", json::array({"127.0.0.1:51240"})},
        {"level_db", level},
        {"link_t0", opt(s.link_t0)},
        {"listen", s.listen},
        {"mode", demo_is_hf(s.mode) ? "hf" : "fm"},
        {"mycalls", calls ? json::array({"N0CALL", "N0CALL-1"}) : json::array()},
        {"peak_db", peak},
        {"peer", opt(s.peer)},
        {"ptt", s.ptt},
        {"rx_bytes", s.rx_bytes},
        {"snr", opt(s.snr)},
        {"state", s.state},
        {"t", t},
        {"tuning", s.tune_until > x},
        {"tx_bytes", s.tx_bytes},
        {"type", "status"},
    };
    return m.dump();
}

}  // namespace corvane::host
