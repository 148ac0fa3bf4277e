// The demo's messages in the engine's status vocabulary. Each is one JSON
// object built as a sorted map, so its keys go out in byte order.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "corvane/host/demo_state.hpp"

namespace corvane::host {

using DemoOut = std::vector<std::string>;

// The first frame of `frames` on the air at x, and its 50 ms fade-in/out ramp.
const DemoFrame* demo_active_frame(const DemoState& s, double x);
double demo_frame_ramp(const DemoFrame& f, double x);

// The status message at x; may first add one pair to the S/N history.
std::string demo_status_json(DemoState& s, double x);
// The averaged spectrum row at x (full precision); updates spectrum_row.
std::vector<double> demo_spectrum(DemoState& s, double x);
// The spectrum message of a row: values rounded to 0.1 dB.
std::string demo_spectrum_json(const DemoState& s, const std::vector<double>& row, double x);

// The light message of a burst heard or sent at t.
std::string demo_light_json(const std::string& code, double secs, uint8_t dir, bool red, double t);
const char* demo_light_name(const std::string& code);

// Turns activity records into activity messages: each goes to the back of the
// 300-message backlog and to out.
void demo_activity_events(DemoState& s, const std::vector<ActivityRecord>& records, DemoOut& out);

// The hello and history messages a new client starts with.
// `ui_build` is the id of the front-end files the server offers.
nlohmann::json demo_hello(const DemoState& s, std::string_view ui_build);
nlohmann::json demo_history(const DemoState& s);

// Compact JSON text; invalid UTF-8 from a client becomes U+FFFD instead of
// throwing.
std::string demo_dump(const nlohmann::json& m);

// Appends text to a backlog ring, dropping the oldest beyond kRingMax messages
// or kRingBytesMax bytes.
void demo_ring_push(std::deque<std::string>& ring, std::string text);

}  // namespace corvane::host
