// The rules that turn the story's table into the messages an observer sends
// about each session and broadcast, each at its time.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "corvane/host/obsdemo.hpp"
#include "corvane/web/utf8_lossy.hpp"

namespace corvane::host {
namespace {

using nlohmann::json;

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

std::string control_name(std::string_view kind) {
    if (kind == "CONNECT RESPONSE") return "connect response";
    if (kind == "REPEAT REQUEST") return "repeat request";
    if (kind == "DISCONNECT") return "disconnect";
    if (kind == "SESSION ESTABLISHED") return "control";
    return "frame ack";
}

// The transcript: a head line, and the payload under it as quoted text, or in
// hexadecimal when fewer than 95 % of its bytes are printable.
std::string render(const ObsDemoFrame& fr, const std::string& label, size_t width, const std::string& clock) {
    // A CONTROL frame has no transcript text; its line message is still sent, with an empty
    // render.
    if (fr.kind == "CONTROL") return "";
    std::string out = fmt::format("{}  {:<{}}  {}", clock, label, width, fr.kind);
    if (!fr.detail.empty()) out += " " + fr.detail;
    if (!fr.payload || fr.payload->empty()) return out;
    const std::string& p = *fr.payload;
    size_t printable = std::count_if(p.begin(), p.end(), [](char ch) {
        auto c = static_cast<unsigned char>(ch);
        return c == 10 || c == 13 || (c >= 32 && c <= 126);
    });
    // The clock takes 12 characters and each gap 2, so the kind starts at column width + 16 and
    // the payload is indented four more.
    out += "\n" + std::string(width + 20, ' ');
    // Whole-number arithmetic avoids rounding: of 40 bytes 38 must be printable, since 37 * 100 =
    // 3700 is less than 40 * 95 = 3800.
    if (printable * 100 < p.size() * 95) {
        auto hex = obsdemo_hex_bytes(p);
        for (size_t i = 0; i < hex.size(); ++i) out += (i ? " " : "") + hex[i];
        return out;
    }
    std::string text = web::utf8_lossy(p);
    while (!text.empty() && text.back() == '\r') text.pop_back();
    std::string body;
    // Trailing carriage returns are gone by now; one inside the text becomes a visible backslash
    // and the letter r.
    for (char c : text) body += c == '\r' ? std::string("\\r") : std::string(1, c);
    return out + "\"" + body + "\"";
}

}  // namespace

std::vector<std::string> obsdemo_hex_bytes(std::string_view bytes) {
    std::vector<std::string> out;
    for (unsigned char c : bytes) out.push_back(fmt::format("{:02x}", c));
    return out;
}

// Rounds to whole milliseconds before splitting, so 59.9996 gives 00:01:00.000 and not a second of
// 60. 75.5 is 75500 ms: no hours, 1 minute, 15 seconds, 500 ms. Hours do not wrap at 24, and NaN
// reads as zero.
std::string obsdemo_clock(double t) {
    long long ms = std::isnan(t) ? 0 : std::llround(t * 1000.0);
    long long h = ms / 3600000;
    long long m = ms / 60000 - 60 * h;
    long long s = ms / 1000 - 60 * (ms / 60000);
    return fmt::format("{:02}:{:02}:{:02}.{:03}", h, m, s, ms % 1000);
}

// Message fields hold absolute times, with off added as they are written, while add receives times
// within the cycle. The loop near the end adds off to those once, so an event time passed to add
// must not contain it already.
std::vector<ObsDemoEvent> obsdemo_script(std::uint64_t cycle) {
    const double off = kObsDemoCycle * static_cast<double>(cycle);
    std::vector<ObsDemoEvent> events;
    auto add = [&](double at, json msg) { events.push_back({at, std::move(msg)}); };

    for (const auto& s : obsdemo_frames()) {
        // Three sessions per cycle keep the ids distinct: session 2 of cycle 1 gets 5.
        const std::uint64_t sid = s.number + 3 * cycle;
        json open = json::object();
        open["type"] = "open";
        open["sid"] = sid;
        open["start"] = s.start + off;
        open["opened_by"] = s.confirmed ? "connect request" : "cold start";
        open["modes"] = s.confirmed ? json::array({s.bandwidth}) : json::array({500, 2300, 2750});
        add(s.start + 0.8, open);

        const size_t width = std::max({size_t(8), s.caller.size(), s.listener.size()});
        // total counts the data of both stations and gives the offset of each text line;
        // caller_bytes counts the caller's alone and gives the offset of each bytes message.
        std::uint64_t total = 0, caller_bytes = 0, frames = 0;
        std::uint64_t caller_data = 0, listener_data = 0;
        for (const auto& fr : s.frames) {
            const size_t len = fr.payload ? fr.payload->size() : 0;
            if (fr.mode) {
                ++frames;
                json m = json::object();
                m["type"] = "frame";
                m["sid"] = sid;
                m["at"] = fr.end + off + 0.4;
                m["end"] = fr.end + off;
                m["level"] = fr.mode->level;
                m["family"] = fr.mode->family;
                m["kind"] = starts_with(fr.kind, "DATA") ? "data" : "control";
                // Short or empty payloads are reported as 8 bytes, so an ACK shows 8 and a 53-byte
                // message shows 53.
                m["bytes"] = std::max<std::uint64_t>(len, 8);
                m["snr"] = fr.snr;
                add(fr.end + 0.4, m);
            } else if (!starts_with(fr.kind, "DATA") && fr.kind != "NO REPLY") {
                // Reached by frames without a mode, except data that was not decoded and NO REPLY,
                // for which just the transcript line is sent.
                json m = json::object();
                m["type"] = "control";
                m["sid"] = sid;
                m["at"] = fr.end + off + 0.3;
                m["name"] = control_name(fr.kind);
                add(fr.end + 0.3, m);
            }
            const std::string& label = fr.from_listener ? s.listener : s.caller;
            json line = json::object();
            line["type"] = "line";
            line["sid"] = sid;
            line["start"] = fr.start + off;
            line["end"] = fr.end + off;
            line["station"] = fr.from_listener ? "listener" : "caller";
            line["label"] = label;
            line["kind"] = fr.kind;
            line["detail"] = fr.detail;
            line["reply"] = fr.reply;
            std::string clock = obsdemo_clock(fr.start + off);
            line["clock"] = clock;
            line["render"] = render(fr, label, width, clock);
            if (fr.kind == "DATA") (fr.from_listener ? listener_data : caller_data) += len;
            if (fr.kind == "DATA" && len > 0) {
                // The offset is taken before this frame is counted. In session 1 the first two
                // texts have 53 and 30 bytes, so the third DATA line gets 83, while its bytes
                // message gets 53.
                line["offset"] = total;
                line["text"] = web::utf8_lossy(*fr.payload);
                if (fr.from_listener) {
                    total += len;
                } else {
                    json b = json::object();
                    b["type"] = "bytes";
                    b["sid"] = sid;
                    b["at"] = fr.end + off + 0.5;
                    b["offset"] = caller_bytes;
                    b["len"] = len;
                    add(fr.end + 0.5, b);
                    caller_bytes += len;
                    total += len;
                }
            }
            // Sent last for its frame, after the frame or control message at 0.4 or 0.3 s and the
            // bytes message at 0.5 s.
            add(fr.end + 1.6, line);
        }
        json close = json::object();
        close["type"] = "close";
        close["sid"] = sid;
        close["start"] = s.start + off;
        // The close is sent at s.end but reports an end one second earlier: session 1 closes at
        // 49.0 and reports 48.0.
        close["end"] = s.end + off - 1;
        close["closed_by"] = s.confirmed ? "disconnect" : "silence";
        close["mode"] = s.confirmed ? json(s.bandwidth) : json(nullptr);
        close["confirmed"] = s.confirmed;
        close["bursts"] = s.frames.size() + (s.confirmed ? 0 : 2);
        close["frames"] = frames;
        close["delivered"] = caller_bytes;
        close["caller"] = s.caller.empty() ? json(nullptr) : json(s.caller);
        add(s.end, close);
        if (s.confirmed) {
            json sum = json::object();
            sum["type"] = "summary";
            sum["sid"] = sid;
            sum["summary"] = json::array({
                fmt::format("# {}: session header", s.caller),
                fmt::format("# {}: request hash fits --call {}", s.listener, s.listener),
                fmt::format("# data: {} {} B, {} {} B", s.caller, caller_data, s.listener, listener_data),
                fmt::format("# {} lines", s.frames.size()),
            });
            // Same time as the close message; it stays behind it because it is added later and the
            // sort is stable.
            add(s.end, sum);
        }
    }

    const std::string info = "!4903.50N/07201.75W-PHG2360 Demo";
    json kiss = json::object();
    kiss["type"] = "kiss";
    kiss["at"] = 57.5 + off;
    kiss["clock"] = obsdemo_clock(57.5 + off);
    kiss["level"] = 1;
    kiss["frames"] = 2;
    kiss["snr"] = 8.4;
    kiss["frame_snr"] = json::array({8.1, 8.4});
    kiss["kiss_type"] = 0;
    kiss["src"] = "N2CALL-7";
    kiss["dest"] = "APRS";
    kiss["digis"] = json::array({"WIDE1-1"});
    kiss["ui"] = true;
    kiss["info"] = info;
    kiss["hex"] = "";
    kiss["text"] = "N2CALL-7>APRS,WIDE1-1: " + info;
    kiss["render"] =
        fmt::format("{}  BROADCAST N2CALL-7>APRS,WIDE1-1: {}  (L1, S/N 8.4 dB)", obsdemo_clock(57.5 + off), info);
    add(57.5, kiss);

    json cq = json::object();
    cq["type"] = "cq";
    cq["at"] = 135.0 + off;
    cq["clock"] = obsdemo_clock(135.0 + off);
    cq["call"] = "N0CALL-5";
    cq["bw"] = 500;
    cq["snr"] = 3.1;
    cq["render"] = fmt::format("{}  CQ N0CALL-5  (500 Hz, S/N 3.1 dB)", obsdemo_clock(135.0 + off));
    add(135.0, cq);

    for (auto& e : events) e.time += off;
    // Events were added session by session, not in time order, and the feed loop walks the list
    // from the front and stops at the first one still ahead of the clock.
    std::stable_sort(events.begin(), events.end(),
                     [](const ObsDemoEvent& a, const ObsDemoEvent& b) { return a.time < b.time; });
    return events;
}

}  // namespace corvane::host
