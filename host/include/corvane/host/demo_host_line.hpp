// Host-protocol lines as the simulated engine sees them: each line changes the
// state, is logged, and may write engine-style activity lines.
//
// Directions: ">" application to engine, "<" engine to application, "#" the
// demo's own note, "D>"/"D<" data sent/received ("<bytes> <hex preview>"),
// "K<" a KISS frame heard ("<length> <hex>").
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/host/demo_messages.hpp"
#include "corvane/host/demo_state.hpp"

namespace corvane::host {

// Changes the state as the line says, logs it (backlog and out), then adds the
// activity lines the line causes.
void demo_host_line(DemoState& s, std::string_view dir, std::string_view line, DemoOut& out);

std::vector<ActivityRecord> demo_session_log(SessionLog& log, std::string_view dir, std::string_view line, double t);
std::vector<ActivityRecord> demo_engine_event_line(SessionLog& log, const EngineEvent& event, double t);
std::vector<ActivityRecord> demo_incoming_failed_line(SessionLog& log, double t);
std::vector<ActivityRecord> demo_soundcard_missing_lines(double t);
std::optional<uint32_t> demo_bitrate_value(std::string_view line);
std::string demo_session_end_line(bool timed_out, uint64_t tx_bytes, uint32_t max_tx_bps, uint64_t rx_bytes,
                                  uint32_t max_rx_bps, double duration_s);

// Whole-word number forms of the host protocol: decimal digits only, an
// unsigned one allowing a leading "+"; overflow fails.
std::optional<uint64_t> demo_parse_u64(std::string_view w);
std::optional<uint32_t> demo_parse_u32(std::string_view w);
std::optional<int64_t> demo_parse_i64(std::string_view w);
std::optional<double> demo_parse_f64(std::string_view w);

// Splits at ASCII and Unicode white space, dropping empty words.
std::vector<std::string_view> demo_words(std::string_view line);

}  // namespace corvane::host
