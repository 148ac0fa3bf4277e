// The engine-style activity log: what an operator reads about sessions
// (connecting, connected, summaries), kept apart from the status state.
#include <cmath>

#include <fmt/format.h>

#include "corvane/base/text.hpp"
#include "corvane/host/demo_host_line.hpp"

namespace corvane::host {

namespace {

// Clears the totals of the previous session. linked_at is left alone because it is set on
// CONNECTED and read only for a linked session; last_command and soundcard_ok carry over between
// sessions.
void start_session(SessionLog& log, double t, std::optional<std::string> peer, bool incoming) {
    log.phase = SessionPhase::Connecting;
    log.started_at = t;
    log.tx_bytes = log.rx_bytes = 0;
    log.snr_sum = 0;
    log.max_tx_bps = log.max_rx_bps = 0;
    log.snr_count = 0;
    log.peer = std::move(peer);
    log.incoming = incoming;
    log.timed_out = false;
}

bool ends_with(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

bool starts_with(std::string_view s, std::string_view head) { return s.substr(0, head.size()) == head; }

}  // namespace

// Updates log from one host line and returns the activity records it causes, often none. dir
// selects the stream: D> and D< carry data, > a command and < a reply; other values are ignored.
std::vector<ActivityRecord> demo_session_log(SessionLog& log, std::string_view dir, std::string_view line, double t) {
    std::vector<ActivityRecord> out;
    auto add = [&](const char* kind, std::string text) { out.push_back({std::move(text), kind, t}); };

    if (dir == "D>" || dir == "D<") {
        size_t sp = line.find(' ');
        // The line starts with a byte count, so "5200 5b53" counts 5200. Without a space the whole
        // line is parsed, and a failed parse counts as 0.
        uint64_t n = demo_parse_u64(line.substr(0, sp)).value_or(0);
        if (log.phase != SessionPhase::Idle) (dir == "D>" ? log.tx_bytes : log.rx_bytes) += n;
        return out;
    }

    if (dir == ">") {
        std::string cmd(text::trim(line));
        auto w = demo_words(cmd);
        std::string first = w.empty() ? std::string() : text::ascii_upper(w[0]);
        if (first == "ABORT") {
            add("disconnect", "ABORT command received");
        } else if (first == "LISTEN" && log.phase != SessionPhase::Idle) {
            add("warn", "Inopportune command. Session is active yet: " + cmd);
        } else if (first == "CONNECT" && !log.soundcard_ok) {
            add("fail", "Connect error: Soundcard device is not ready");
        } else if (first == "DISCONNECT") {
            add("disconnect", "DISCONNECT command received");
        }
        // Kept so that a later WRONG reply can name the command it refers to. The move comes last
        // because the messages above still use cmd.
        log.last_command = std::move(cmd);
        return out;
    }

    if (dir != "<") return out;
    auto w = demo_words(line);
    if (w.empty()) return out;
    const std::string_view first = w[0];

    if (first == "SN") {
        if (w.size() > 1)
            if (auto v = demo_parse_f64(w[1]); v && log.phase != SessionPhase::Idle) {
                log.snr_sum += *v;
                log.snr_count += 1;
            }
    } else if (first == "WRONG") {
        // Taking the command out of log means that a second WRONG without a new command reports
        // nothing.
        auto c = std::move(log.last_command);
        log.last_command.reset();
        if (c) {
            if (log.phase == SessionPhase::Idle) add("warn", "Wrong command: " + *c);
            else if (!starts_with(text::ascii_upper(*c), "LISTEN"))
                // A LISTEN during a session was already reported when it was sent.
                add("warn", "Inopportune command. Session is active yet: " + *c);
        }
    } else if (first == "BITRATE") {
        auto v = demo_bitrate_value(line);
        // Rates seen before CONNECTED are not counted. A line that does not end in TX counts as a
        // receive rate.
        if (log.phase == SessionPhase::Linked && v) {
            uint32_t& max = ends_with(line, "TX") ? log.max_tx_bps : log.max_rx_bps;
            if (*v > max) max = *v;
        }
    } else if (first == "MISSING") {
        // Clearing soundcard_ok keeps repeated reports from adding more lines, and makes a later
        // CONNECT log an error.
        if (line == "MISSING SOUNDCARD" && log.soundcard_ok) {
            log.soundcard_ok = false;
            for (auto& r : demo_soundcard_missing_lines(t)) out.push_back(std::move(r));
        }
    } else if (first == "CONNECTED" && w.size() >= 3) {
        // A link that appears while the log is idle is taken as incoming.
        if (log.phase == SessionPhase::Idle) start_session(log, t, std::nullopt, true);
        const bool outgoing = !log.incoming;
        // The line names the caller first: from "CONNECTED N0CALL N1CALL 2300" an outgoing session
        // takes N1CALL, while from "CONNECTED N2CALL N0CALL-1 500" an incoming one takes N2CALL.
        log.peer = std::string(outgoing ? w[2] : w[1]);
        log.phase = SessionPhase::Linked;
        log.linked_at = t;
        add("connect", outgoing ? "Connected to " + *log.peer : *log.peer + " connected");
    } else if (first == "DISCONNECTED") {
        // The old phase must be saved first, as it decides below whether a summary is due and
        // which start time applies.
        const SessionPhase prev = log.phase;
        log.phase = SessionPhase::Idle;
        // An incoming session that never linked ends without a line.
        if (prev == SessionPhase::Linked || (prev == SessionPhase::Connecting && !log.incoming)) {
            if (log.snr_count > 0 && log.peer)
                add("info", *log.peer + " Average S/N: " + text::format_fixed(log.snr_sum / log.snr_count, 1) + " dB");
            // An outgoing call that never linked is timed from the start of its session.
            double since = prev == SessionPhase::Linked ? log.linked_at : log.started_at;
            add("disconnect", demo_session_end_line(log.timed_out, log.tx_bytes, log.max_tx_bps, log.rx_bytes,
                                                    log.max_rx_bps, t - since));
        }
    }
    return out;
}

std::vector<ActivityRecord> demo_engine_event_line(SessionLog& log, const EngineEvent& event, double t) {
    std::vector<ActivityRecord> out;
    auto add = [&](const char* kind, std::string text) { out.push_back({std::move(text), kind, t}); };
    if (auto* a = std::get_if<ConnectAttempt>(&event)) {
        // Attempt 1 starts a new session even over an active one; attempt 2 and later keep the
        // running totals and start time, unless the log is idle.
        if (log.phase == SessionPhase::Idle || a->attempt < 2) start_session(log, t, a->call, false);
        add("connect", fmt::format("Connecting to {}... {}/{}", a->call, a->attempt, a->attempts));
    } else if (std::holds_alternative<IncomingCall>(event)) {
        // A repeated call still adds its line but keeps the first start time.
        if (log.phase == SessionPhase::Idle) start_session(log, t, std::nullopt, true);
        add("connect", "Incoming connection...");
    } else if (std::holds_alternative<QrtReceived>(event)) {
        add("disconnect", "QRT Received");
    } else if (std::holds_alternative<TimeoutSeen>(event)) {
        // No line is added now; the flag changes the closing line at DISCONNECTED.
        if (log.phase != SessionPhase::Idle) log.timed_out = true;
    } else if (auto* h = std::get_if<HeardTooLate>(&event)) {
        add("warn", "Connect request heard too late to answer by " + text::format_fixed(h->late_s, 1) +
                        " s (decode took " + text::format_fixed(h->decode_s, 1) + " s)");
    }
    return out;
}

// Going back to Idle also means that a DISCONNECTED right after this adds no summary, and a second
// call returns nothing.
std::vector<ActivityRecord> demo_incoming_failed_line(SessionLog& log, double t) {
    if (log.phase == SessionPhase::Connecting && log.incoming) {
        log.phase = SessionPhase::Idle;
        return {{"Incoming Connection failed", "fail", t}};
    }
    return {};
}

std::vector<ActivityRecord> demo_soundcard_missing_lines(double t) {
    return {{"Soundcard Input Device missing in action !", "warn", t},
            {"Soundcard Output Device missing in action !", "warn", t}};
}

std::optional<uint32_t> demo_bitrate_value(std::string_view line) {
    auto w = demo_words(line);
    // Starts at 1 so that w[i - 1] exists. "BITRATE (4)  175 bps TX" gives 175, the word before
    // bps.
    for (size_t i = 1; i < w.size(); ++i)
        if (w[i] == "bps") return demo_parse_u32(w[i - 1]);
    return std::nullopt;
}

std::string demo_session_end_line(bool timed_out, uint64_t tx, uint32_t max_tx, uint64_t rx, uint32_t max_rx,
                                  double d) {
    const char* head = timed_out ? "Disconnected (Timeout)" : "Disconnected";
    uint32_t shown_tx = tx > 0 ? max_tx : 0;
    uint32_t shown_rx = rx > 0 ? max_rx : 0;
    double secs = d > 0 ? std::round(d) : 0;  // halves away from zero
    // Values of 2^64 or more do not fit the cast, so they are capped. 125.5 s rounds to 126 and
    // prints as 02:06; minutes are not folded into hours, so 3700 s prints as 61:40.
    uint64_t s = secs >= 18446744073709551615.0 ? UINT64_MAX : static_cast<uint64_t>(secs);
    return fmt::format("{}      TX: {} Bytes (Max: {} bps)   RX: {} Bytes (Max: {} bps)   Session Time: {:02}:{:02}",
                       head, tx, shown_tx, rx, shown_rx, s / 60, s % 60);
}

}  // namespace corvane::host
