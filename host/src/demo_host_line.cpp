/*
 * Takes the text lines exchanged between an application and the engine and lets them drive the
 * demo. Each line first updates the status fields, is then logged as a message, and last yields
 * activity records, all with the same time stamp. The strict number parsers accept a word only
 * when all of it is a number, so a malformed value cannot be half read.
 */
#include "corvane/host/demo_host_line.hpp"

#include <charconv>
#include <cmath>

#include "corvane/base/text.hpp"

namespace corvane::host {

using nlohmann::json;

// The words are views into the caller's line and are valid only as long as that text is.
std::vector<std::string_view> demo_words(std::string_view line) {
    std::vector<std::string_view> words;
    size_t i = 0, start = std::string_view::npos;
    while (i < line.size()) {
        // Decoding moves i past the character, so its start is kept for cutting the word.
        size_t at = i;
        char32_t c = text::next_utf8(line, i);
        bool space = text::is_unicode_space(c);
        if (space && start != std::string_view::npos) {
            words.push_back(line.substr(start, at - start));
            start = std::string_view::npos;
        } else if (!space && start == std::string_view::npos) {
            start = at;
        }
    }
    // Ends the last word when the line does not finish with a space.
    if (start != std::string_view::npos) words.push_back(line.substr(start));
    return words;
}

std::optional<uint64_t> demo_parse_u64(std::string_view w) {
    // from_chars refuses a leading plus, so one is removed here; "+5" gives 5, while "-5" and
    // "++5" give nothing.
    if (!w.empty() && w.front() == '+') w.remove_prefix(1);
    if (w.empty()) return std::nullopt;
    uint64_t v = 0;
    auto [p, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
    // Checking the end pointer refuses trailing text such as "12x", which from_chars alone would
    // read as 12.
    if (ec != std::errc() || p != w.data() + w.size()) return std::nullopt;
    return v;
}

std::optional<uint32_t> demo_parse_u32(std::string_view w) {
    auto v = demo_parse_u64(w);
    // Parsed in 64 bits first, so a value over the 32-bit limit is refused instead of cut down.
    if (!v || *v > UINT32_MAX) return std::nullopt;
    return static_cast<uint32_t>(*v);
}

std::optional<int64_t> demo_parse_i64(std::string_view w) {
    bool neg = false;
    if (!w.empty() && (w.front() == '+' || w.front() == '-')) {
        neg = w.front() == '-';
        w.remove_prefix(1);
    }
    // One sign has been removed already, so a second one, as in "+-5", is refused.
    if (w.empty() || w.front() == '+' || w.front() == '-') return std::nullopt;
    uint64_t mag = 0;
    auto [p, ec] = std::from_chars(w.data(), w.data() + w.size(), mag);
    if (ec != std::errc() || p != w.data() + w.size()) return std::nullopt;
    if (neg) {
        // The negative range reaches one further than the positive, so a magnitude of
        // 9223372036854775808 is allowed here.
        if (mag > static_cast<uint64_t>(INT64_MAX) + 1) return std::nullopt;
        // Subtracting in unsigned arithmetic avoids the signed overflow that negating the smallest
        // value would cause.
        return static_cast<int64_t>(0 - mag);
    }
    if (mag > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<int64_t>(mag);
}

std::optional<double> demo_parse_f64(std::string_view w) {
    if (!w.empty() && w.front() == '+') w.remove_prefix(1);
    if (w.empty() || w.front() == '+') return std::nullopt;
    double v = 0;
    auto [p, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
    if (ec != std::errc() || p != w.data() + w.size()) return std::nullopt;
    return v;
}

namespace {

bool ends_with(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// The state table: how one line changes what the status reports.
void apply_line(DemoState& s, std::string_view dir, std::string_view line, double t) {
    auto w = demo_words(line);
    if (w.empty()) return;
    const std::string_view first = w[0];
    if (dir == "<") {
        if (first == "SN") {
            // A missing or unreadable figure clears the reading instead of leaving a stale one.
            s.snr = w.size() > 1 ? demo_parse_f64(w[1]) : std::nullopt;
        } else if (first == "PTT") {
            // The whole line is compared, so anything but the exact "PTT ON" switches it off.
            s.ptt = line == "PTT ON";
        } else if (first == "BUSY") {
            s.busy = line == "BUSY ON";
        } else if (first == "BUFFER") {
            s.buffer = w.size() > 1 ? demo_parse_u64(w[1]) : std::nullopt;
        } else if (first == "PENDING") {
            // Moves on from idle alone, so a late line cannot take an existing link back to
            // connecting.
            if (s.state == "idle") s.state = "connecting";
        } else if (first == "BITRATE") {
            // The rest after "BITRATE " keeps the engine's own spacing.
            std::string rest(line.size() > 8 ? line.substr(8) : std::string_view());
            if (ends_with(line, "TX")) s.bitrate_tx = std::move(rest);
            else s.bitrate_rx = std::move(rest);
        } else if (first == "CONNECTED" && w.size() >= 4) {
            s.state = "linked";
            s.peer = std::string((w[1] == "N0CALL" || w[1] == "N0CALL-1") ? w[2] : w[1]);
            if (auto bw = demo_parse_u32(w[3])) s.bw = *bw;
            s.link_t0 = t;
        } else if (first == "DISCONNECTED") {
            // Clears what belongs to the link; the bandwidth and the byte totals carry over.
            s.state = "idle";
            s.peer.reset();
            s.link_t0.reset();
            s.bitrate_tx.reset();
            s.bitrate_rx.reset();
            s.buffer = 0;
        }
    } else if (dir == ">") {
        if (first == "LISTEN") {
            s.listen = line == "LISTEN ON";
        } else if (first.size() > 2 && first.substr(0, 2) == "BW") {
            // "BW500" sets 500; a suffix that is not a number leaves the bandwidth alone.
            if (auto bw = demo_parse_u32(first.substr(2))) s.bw = *bw;
        }
    } else if (dir == "D>") {
        // The first word is the byte count of a data transfer; one that does not parse adds
        // nothing.
        s.tx_bytes += demo_parse_u64(first).value_or(0);
    } else if (dir == "D<") {
        s.rx_bytes += demo_parse_u64(first).value_or(0);
    }
}

}  // namespace

// Changes the state and its rings, so code that shares the state must hold its lock.
void demo_host_line(DemoState& s, std::string_view dir, std::string_view line, DemoOut& out) {
    const double t = demo_now(s);
    apply_line(s, dir, line, t);
    // An empty line is logged like any other: the operator sees what was sent.
    json m = {{"dir", dir}, {"t", t}, {"text", line}, {"type", "log"}};
    std::string text = demo_dump(m);
    // The ring keeps a copy for clients that join later; the original goes out live.
    demo_ring_push(s.log_ring, text);
    out.push_back(std::move(text));
    demo_activity_events(s, demo_session_log(s.session_log, dir, line, t), out);
}

}  // namespace corvane::host
