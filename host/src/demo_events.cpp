/*
 * Builds the JSON messages that describe the demo to its clients and keeps the bounded rings of
 * past messages. Activity records go both to a ring, for clients that join later, and to the
 * outgoing list, for those already connected. The hello and history messages are computed from the
 * state on request.
 */
#include "corvane/base/json_text.hpp"
#include "corvane/host/demo_messages.hpp"
#include "corvane/host/webapi_info.hpp"

namespace corvane::host {

using nlohmann::json;

std::string demo_dump(const json& m) { return json_text(m); }

// Drops the oldest texts until both the count and the byte limit hold. The newest text stays even
// if it exceeds the byte limit alone, so the ring is not empty after a push.
void demo_ring_push(std::deque<std::string>& ring, std::string text) {
    ring.push_back(std::move(text));
    // The total is recounted on each push, so no running sum has to be kept beside the ring.
    size_t bytes = 0;
    for (const auto& t : ring) bytes += t.size();
    while (ring.size() > 1 && (ring.size() > kRingMax || bytes > kRingBytesMax)) {
        bytes -= ring.front().size();
        ring.pop_front();
    }
}

const char* demo_light_name(const std::string& code) {
    if (code == "ACK") return "acknowledgement";
    if (code == "QRT") return "disconnect";
    if (code == "BREAK") return "break";
    if (code == "DATA") return "data frame";
    if (code == "NACK") return "resend request";
    // Any code not listed above, including an empty one, gets this general name.
    return "control burst";
}

std::string demo_light_json(const std::string& code, double secs, uint8_t dir, bool red, double t) {
    // Zero means received; every other value is reported as transmitted.
    json m = {{"dir", dir == 0 ? "rx" : "tx"},
              {"light", code},
              {"name", demo_light_name(code)},
              {"red", red},
              {"secs", secs},
              {"t", t},
              {"type", "light"}};
    return demo_dump(m);
}

void demo_activity_events(DemoState& s, const std::vector<ActivityRecord>& records, DemoOut& out) {
    for (const auto& r : records) {
        json m = {{"kind", r.kind}, {"t", r.t}, {"text", r.text}, {"type", "activity"}};
        std::string text = demo_dump(m);
        // The ring takes a copy, so the text can still be moved into the outgoing list afterwards.
        demo_ring_push(s.activity_ring, text);
        out.push_back(std::move(text));
    }
}

json demo_hello(const DemoState& s, std::string_view ui_build) {
    const bool hf = demo_is_hf(s.mode);
    json m = {
        {"activity_path", "~/.config/corvane/corvane.log"},
        {"cmd_port", 8300},
        {"config_path", ""},
        {"demo", true},
        {"features", json::array({"tune", "history", "activity", "constellation", "lights", "web"})},
        {"mode", hf ? "hf" : "fm"},
        {"spectrum_hz", 20},
        {"status_hz", 4},
        {"top_hz", hf ? 4000.0 : 6000.0},
        {"type", "hello"},
        {"ui_build", ui_build},
        {"version", "VERSION Corvane demo"},
    };
    webapi::add_app_info(m);
    return m;
}

json demo_history(const DemoState& s) {
    json pairs = json::array();
    for (const auto& [t, snr] : s.snr_history) pairs.push_back(json::array({t, snr}));
    // Null tells the client that there is no link start time, which demo_host_line clears on a
    // disconnect.
    json link = s.link_t0 ? json(*s.link_t0) : json(nullptr);
    // Without a clock the time is reported as 0.
    double now = s.wall_clock ? s.wall_clock() : 0;
    return json{{"link_t0", link}, {"snr", std::move(pairs)}, {"t", now}, {"type", "history"}};
}

}  // namespace corvane::host
