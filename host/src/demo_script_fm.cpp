// One FM cycle: the HF plan on FM terms. Frames span the plan's audio band,
// speeds are FM levels whose bit rates come from the level plan, the link to
// N1CALL climbs until 26000 bytes are sent, and N2CALL's session climbs a
// fixed list of levels.
#include <algorithm>

#include <fmt/format.h>

#include "corvane/base/text.hpp"
#include "corvane/host/demo_script.hpp"
#include "corvane/host/demo_tables.hpp"

namespace corvane::host {

namespace {

using detail::ScriptBuilder;
constexpr uint8_t kRx = 0, kTx = 1;

// Settings that depend on the width, filled in by demo_script_fm and shared by the script phases
// below. lo and hi are the band edges passed with each frame.
struct Plan {
    bool wide;
    std::string word;  // how CONNECTED names the width
    double t;          // frame length, s
    uint32_t max_level;
    double lo, hi;
    uint32_t rate(uint32_t level) const { return demo_fm_rate(wide, level); }
};

std::string sn(double snr) { return "SN " + text::format_fixed(snr, 1); }

void first_cycle(ScriptBuilder& b) {
    b.add(0.2, step::Activity{kDemoNoAppWarning, "warn"});
    b.out(0.5, "MYCALL N0CALL N0CALL-1");
    b.in(0.5, "OK");
    b.out(0.6, "LISTEN ON");
    b.in(0.6, "OK");
    b.in(5.5, "ENCRYPTION DISABLED");
    b.add(5.5, step::CallsKnown{true});
}

// Steps are added by topic and not by time: BUSY ON at 8.1 belongs inside the frame from 8.0 to
// 10.1. The final sort puts them in order.
void kiss_frame(ScriptBuilder& b, const Plan& p) {
    b.frame1(p.lo, p.hi, 8.0, 10.1, 24);
    b.light(10.1, kRx, "DATA", 0.8);
    b.in(8.1, "BUSY ON");
    b.host(10.2, "K<", kDemoKissLine);
    b.in(11.7, "BUSY OFF");
}

// The link to N1CALL; returns M and the last S/N for the disconnect.
std::pair<double, double> call_n1(ScriptBuilder& b, const Plan& p, DemoRng& rng) {
    b.out(14.0, "CONNECT N0CALL N1CALL");
    b.event(14.3, ConnectAttempt{"N1CALL", 1, 2});
    b.in(14.3, "OK");
    b.in(14.3, "UNENCRYPTED LINK");
    b.in(14.3, fmt::format("BITRATE (1)  {} bps TX", p.rate(1)));
    b.in(14.3, "PTT ON");
    b.in(14.3, "BUSY ON");
    b.light(14.3, kTx, "ACK", 1.21);
    b.in(15.55, "PTT OFF");
    b.frame1(p.lo, p.hi, 15.7, 15.95, 30);
    b.light(15.95, kRx, "ACK", 0.8);
    b.in(16.05, "PENDING");
    b.in(16.05, "CONNECTED N0CALL N1CALL " + p.word);
    b.in(16.05, "PTT ON");
    b.light(16.05, kTx, "ACK", 0.25);
    b.in(16.33, "PTT OFF");
    b.host(16.45, "D>", "26000 5b5341462d342e30");

    // m is the script time at which the next exchange starts; snr is carried from pass to pass as
    // a random walk.
    double m = 16.75, snr = 27;
    uint32_t lvl = 1;
    int64_t buffer = 26000;
    for (int g = 0; buffer > 0; ++g) {
        const uint32_t r = p.rate(lvl);
        const auto bytes = static_cast<int64_t>(burst_bytes(r, p.t));
        // The last burst may be larger than what is left, so the count stops at 0: with 500 bytes
        // left and a 700-byte burst the buffer becomes 0 and this is the final pass.
        buffer = buffer - bytes < 1 ? 0 : buffer - bytes;
        b.in(m, fmt::format("BUFFER {}", buffer));
        b.in(m, fmt::format("BITRATE ({})  {} bps TX", lvl, r));
        b.in(m, "PTT ON");
        b.light(m, kTx, "DATA", p.t);
        b.in(m + p.t + 0.03, "PTT OFF");
        // The change leans upward, by 0.3 on average, and the clamp keeps the walk within 14 to
        // 44.
        snr = std::clamp(snr + rng.uniform(-2, 2.6), 14.0, 44.0);
        m = m + p.t + 0.1;
        double advance;
        // Passes 3, 7, 11 and so on bring data back in a full-length frame; the others bring a
        // 0.25 s reply.
        if (g % 4 != 3) {
            b.frame1(p.lo, p.hi, m, m + 0.25, snr + 3);
            b.light(m + 0.25, kRx, g % 3 == 1 ? "BREAK" : "ACK", 0.8);
            advance = 0.35;
        } else {
            // The other station sends data back, two levels lower.
            const uint32_t back = lvl > 2 ? lvl - 2 : 1;
            b.frame1(p.lo, p.hi, m, m + p.t, snr + 3);
            b.light(m + p.t, kRx, "DATA", 0.8);
            b.in(m + p.t + 0.1, sn(snr));
            b.in(m + p.t + 0.1, fmt::format("BITRATE ({})  {} bps RX", back, p.rate(back)));
            b.add(m + p.t + 0.1, step::FmConstellation{snr, back});
            b.host(m + p.t + 0.28, "D<", fmt::format("{} 46432045 4d3333", burst_bytes(p.rate(back), p.t)));
            advance = p.t + 0.2;
        }
        // If the data lasts, the wide plan runs through levels 1, 3, 4, 6, 7, 9, 10, 12, 13. The
        // narrow plan, with its maximum of 11, takes a single step from 10 to 11 because 12 would
        // not fit.
        if (lvl == 1) lvl = 3;
        else if (g % 2 == 0 && lvl + 2 <= p.max_level) lvl += 2;
        else if (lvl < p.max_level) lvl += 1;
        m += advance;
        // The time check comes after a whole exchange, so m can end beyond 80; bytes still in the
        // buffer are then left unsent.
        if (m >= 80) break;
    }
    return {m, snr};
}

// All times here are relative to m, where the link left off, so the disconnect follows the link
// however long it ran.
void disconnect_n1(ScriptBuilder& b, const Plan& p, double m, double snr) {
    b.out(m + 0.5, "DISCONNECT");
    b.in(m + 0.5, "OK");
    b.in(m + 0.7, "PTT ON");
    b.light(m + 0.7, kTx, "QRT", 0.25);
    b.in(m + 0.98, "PTT OFF");
    b.frame1(p.lo, p.hi, m + 1.1, m + 1.35, snr + 3);
    b.in(m + 1.5, "DISCONNECTED");
    b.in(m + 1.5, "BUSY OFF");
    b.in(m + 1.5, "CANCELPENDING");
}

void heard_frames(ScriptBuilder& b, const Plan& p) {
    b.frame1(p.lo, p.hi, 86.0, 87.21, 12);
    b.light(87.21, kRx, "ACK", 0.8);
    b.frame1(p.lo, p.hi, 89.8, 91.01, 12);
    b.light(91.01, kRx, "ACK", 0.8);
    b.in(86.1, "BUSY ON");
    b.in(92.5, "BUSY OFF");
}

void session_n2(ScriptBuilder& b, const Plan& p, DemoRng& rng) {
    b.frame1(p.lo, p.hi, 104.0, 105.21, 22);
    b.event(105.3, IncomingCall{});
    b.light(105.21, kRx, "ACK", 0.8);
    b.in(104.1, "BUSY ON");
    b.in(105.3, "UNENCRYPTED LINK");
    b.in(105.3, "SN 21.4");
    b.in(105.3, "PTT ON");
    b.in(105.3, "PENDING");
    b.in(105.3, "CONNECTED N2CALL N0CALL-1 " + p.word);
    b.light(105.3, kTx, "ACK", 0.25);
    b.in(105.58, "PTT OFF");

    static const std::vector<uint32_t> kNarrow = {1, 3, 5, 6, 7, 6, 7};
    static const std::vector<uint32_t> kWide = {1, 3, 6, 7, 8, 9, 8, 9};
    double m = 106, snr = 20;
    for (uint32_t lvl : p.wide ? kWide : kNarrow) {
        // Narrow passes take 5.28 s, so the seventh would start at 137.68 and is dropped, leaving
        // levels 1, 3, 5, 6, 7, 6. Wide passes take 2.95 s and all eight fit.
        if (m > 136) break;
        snr = std::clamp(snr + rng.uniform(-2, 2.5), 10.0, 30.0);
        b.frame1(p.lo, p.hi, m, m + p.t, snr + 3);
        b.light(m + p.t, kRx, "DATA", 0.8);
        const double at = m + p.t + 0.1;
        b.in(at, sn(snr));
        b.in(at, fmt::format("BITRATE ({})  {} bps RX", lvl, p.rate(lvl)));
        b.in(at, "PTT ON");
        b.add(at, step::FmConstellation{snr, lvl});
        // On the narrow plan level 7 is answered with NACK, which matches the step back to 6 in
        // the list.
        const bool red = !p.wide && lvl == 7;
        b.light(at, kTx, red ? "NACK" : "ACK", 0.25, red);
        b.in(m + p.t + 0.38, "PTT OFF");
        b.host(m + p.t + 0.28, "D<", fmt::format("{} 5b464253 2d", burst_bytes(p.rate(lvl), p.t)));
        // PTT goes off 0.38 s after the frame ends, so 0.45 s leaves a short gap before the next
        // one.
        m += p.t + 0.45;
    }
    b.frame1(p.lo, p.hi, m, m + 0.25, snr + 3);
    b.light(m + 0.25, kRx, "QRT", 0.8);
    b.event(m + 0.4, QrtReceived{});
    b.in(m + 0.5, "DISCONNECTED");
    b.in(m + 0.5, "BUSY OFF");
    b.in(m + 0.5, "CANCELPENDING");
}

}  // namespace

// call_n1 and session_n2 draw from the same generator in s, so swapping them or adding a draw
// changes the numbers that follow, also in later cycles that use the same state. Any mode other
// than FmNarrow gets the wide plan.
std::vector<ScriptStep> demo_script_fm(DemoState& s, bool first, DemoMode mode) {
    Plan p;
    p.wide = mode != DemoMode::FmNarrow;
    p.word = p.wide ? "WIDE" : "NARROW";
    p.t = p.wide ? 2.5 : 4.83;
    p.max_level = p.wide ? 13 : 11;
    std::tie(p.lo, p.hi) = demo_fm_band(p.wide);

    ScriptBuilder b;
    if (first) first_cycle(b);
    kiss_frame(b, p);
    auto [m, snr] = call_n1(b, p, s.rng);
    disconnect_n1(b, p, m, snr);
    heard_frames(b, p);
    session_n2(b, p, s.rng);
    return std::move(b).sorted();
}

}  // namespace corvane::host
