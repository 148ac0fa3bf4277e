// One HF cycle, in the order an operator meets it: start-up (first cycle
// only), a heard CQ, an outgoing 2300 Hz link to N1CALL climbing the speed
// levels until its data is sent, an incoming call that fails, a KISS frame,
// and an incoming 500 Hz link from N2CALL that ends with its QRT.
#include <algorithm>

#include <fmt/format.h>

#include "corvane/base/text.hpp"
#include "corvane/host/demo_script.hpp"

namespace corvane::host {

namespace {

using detail::ScriptBuilder;
constexpr uint8_t kRx = 0, kTx = 1;

// A level and its bit rate, as they appear together in the BITRATE lines.
struct Pair {
    uint32_t level, bps;
};

// Transmit level and bit rate of each exchange with N1CALL.
constexpr Pair kTxPairs[12] = {{4, 175},   {5, 270},   {6, 363},   {8, 735},   {10, 2011}, {11, 2682},
                               {12, 3219}, {13, 4025}, {12, 3219}, {13, 4025}, {14, 4830}, {14, 4830}};
// Receive bit rate of levels 1 to 12.
constexpr uint32_t kRxBitrates[12] = {18, 41, 82, 175, 270, 363, 549, 735, 922, 2011, 2682, 3219};
// Receive exchanges of the 500 Hz session with N2CALL.
constexpr Pair kN2Pairs[6] = {{5, 177}, {7, 441}, {8, 588}, {9, 705}, {10, 884}, {11, 1059}};

std::string sn(double snr) { return "SN " + text::format_fixed(snr, 1); }

void first_cycle(ScriptBuilder& b) {
    b.add(0.2, step::Activity{kDemoNoAppWarning, "warn"});
    b.out(0.5, "MYCALL N0CALL N0CALL-1");
    b.in(0.5, "OK");
    b.out(0.6, "LISTEN ON");
    b.in(0.6, "OK");
    b.out(0.7, "BW2300");
    b.in(0.7, "OK");
    b.in(5.5, "ENCRYPTION DISABLED");
    b.add(5.5, step::CallsKnown{true});
}

void heard_cq(ScriptBuilder& b) {
    b.frame0(8.0, 9.6, 0, 14);
    b.in(8.2, "BUSY ON");
    b.light(9.6, kRx, "DATA", 0.8);
    b.in(9.7, "SN 9.4");
    b.in(9.7, "CQFRAME N2CALL-2 500");
    b.in(11.1, "BUSY OFF");
}

// The outgoing link to N1CALL; returns M and the last S/N for the disconnect.
std::pair<double, double> call_n1(ScriptBuilder& b, DemoRng& rng) {
    b.out(14.0, "CONNECT N0CALL N1CALL");
    b.in(14.0, "OK");
    const double attempts[2] = {14.3, 16.2};
    // PENDING and BUSY ON are added for the first attempt only, since nothing has ended them by
    // the second. The second transmission ends at 16.95, before the answering frame starts at
    // 17.4.
    for (uint32_t n = 1; n <= 2; ++n) {
        double a = attempts[n - 1];
        b.event(a, ConnectAttempt{"N1CALL", n, 15});
        if (n == 1) b.in(a, "PENDING");
        b.in(a, "PTT ON");
        b.light(a, kTx, "ACK", 0.75);
        if (n == 1) b.in(a, "BUSY ON");
        b.in(a + 0.75, "PTT OFF");
    }
    b.frame0(17.4, 18.1, 0, 16);
    b.light(18.1, kRx, "ACK", 0.8);
    b.light(18.5, kTx, "DATA", 1.1);
    b.in(18.5, "CONNECTED N0CALL N1CALL 2300");
    b.in(18.5, "UNENCRYPTED LINK");
    b.in(18.5, "BITRATE (4)  175 bps TX");
    b.in(18.5, "PTT ON");
    b.in(19.6, "PTT OFF");
    b.host(18.9, "D>", "5200 5b5341462d342e30");
    b.in(18.9, "BUFFER 5200");

    double m = 20.3, snr = 11;
    int64_t buffer = 5200;
    for (int l = 0; l < 12; ++l) {
        if (m > 80) break;
        const auto [lvl, bps] = kTxPairs[l];
        // A burst lasts from 3.2 to just under 3.8 s; at 175 bps that is 70 to 83 bytes.
        const double n = 3.2 + rng.uniform(0, 0.6);
        const auto bytes = static_cast<int64_t>(burst_bytes(bps, n));
        b.in(m, fmt::format("BITRATE ({})  {} bps TX", lvl, bps));
        buffer = buffer - bytes < 1 ? 0 : buffer - bytes;
        b.in(m, fmt::format("BUFFER {}", buffer));
        b.in(m, "PTT ON");
        b.light(m, kTx, "DATA", n);
        b.in(m + n, "PTT OFF");
        // The change averages 0.35 upward and the clamp holds the S/N within 4 to 24.
        snr = std::clamp(snr + rng.uniform(-2.5, 3.2), 4.0, 24.0);
        m = m + n + 0.3;
        // Every third exchange, l = 2, 5 and so on, gets data back. The others get a short frame,
        // shown as BREAK when l is 1, 4 or 7 and as ACK when l is 0, 3 or 6.
        if (l % 3 == 2) {
            // The other station sends data back.
            b.frame0(m, m + 2.6, 2300, snr + 6);
            b.light(m + 2.6, kRx, "DATA", 0.8);
            // The clip window closes at m + 2.2, inside the frame that ends at m + 2.6;
            // demo_status_json shows clipping only while a frame is active.
            if (l == 5) b.add(m + 1, step::ClipUntil{m + 2.2});
            // The receive table covers levels 1 to 12, so a higher transmit level such as 14 is
            // held at 12 to stay inside it. Level 6 reads index 5, which is 363 bps.
            const uint32_t i = std::min<uint32_t>(lvl, 12);
            b.in(m + 2.7, sn(snr));
            b.in(m + 2.7, fmt::format("BITRATE ({})  {} bps RX", i, kRxBitrates[i - 1]));
            b.add(m + 2.7, step::HfConstellation{snr, 2300, i});
            const uint64_t got = rng.uniform_int(380, 1279);
            b.host(m + 2.85, "D<", fmt::format("{} 46432045 4d3333", got));
            m += 2.95;
        } else {
            b.frame0(m, m + 0.65, 0, snr + 4);
            b.light(m + 0.65, kRx, l % 3 == 1 ? "BREAK" : "ACK", 0.8);
            b.in(m + 0.7, sn(snr));
            m += 0.95;
        }
        // At least eight exchanges are played, even if the buffer were empty sooner. With the
        // present rates seven bursts send at most about 4491 bytes and eight at least about 5380,
        // so the 5200 bytes run out at l = 7.
        if (l >= 7 && buffer == 0) break;
    }
    return {m, snr};
}

void disconnect_n1(ScriptBuilder& b, double m, double snr) {
    b.out(m + 0.5, "DISCONNECT");
    b.in(m + 0.5, "OK");
    b.in(m + 0.7, "PTT ON");
    b.light(m + 0.7, kTx, "QRT", 0.6);
    b.in(m + 1.3, "PTT OFF");
    b.frame0(m + 1.6, m + 2.2, 0, snr + 4);
    b.in(m + 2.4, "DISCONNECTED");
    b.in(m + 2.5, "BUSY OFF");
}

// Two calls 3 s apart are heard and no CONNECTED line follows, so the session is still connecting
// when IncomingFailed comes; demo_incoming_failed_line reports a failure only in that phase.
void incoming_fails(ScriptBuilder& b) {
    b.frame0(86.0, 87.4, 0, 3);
    b.event(87.5, IncomingCall{});
    b.light(87.4, kRx, "ACK", 0.8);
    b.frame0(89.0, 90.4, 0, 3);
    b.event(90.5, IncomingCall{});
    b.light(90.4, kRx, "ACK", 0.8);
    b.in(86.1, "BUSY ON");
    b.in(87.5, "PENDING");
    b.in(92.5, "CANCELPENDING");
    // This has the same time as CANCELPENDING, and the stable sort keeps it after that line.
    b.add(92.5, step::IncomingFailed{});
    b.in(93.0, "BUSY OFF");
}

void kiss_frame(ScriptBuilder& b) {
    b.frame0(95.0, 97.2, 500, 9);
    b.light(97.2, kRx, "DATA", 0.8);
    b.in(95.1, "BUSY ON");
    b.in(97.3, "SN 6.1");
    b.in(97.3, "BITRATE (2)  41 bps RX");
    b.host(97.4, "K<", kDemoKissLine);
    b.in(98.6, "BUSY OFF");
}

// The opening runs at fixed times up to 108.6; from 109 on, the times follow m.
void session_n2(ScriptBuilder& b, DemoRng& rng) {
    b.frame0(104.0, 105.4, 0, 12);
    b.event(105.5, IncomingCall{});
    b.light(105.4, kRx, "ACK", 0.8);
    b.light(105.7, kTx, "ACK", 0.7);
    b.light(107.6, kRx, "ACK", 0.8);
    b.light(107.9, kTx, "ACK", 0.7);
    b.in(104.1, "BUSY ON");
    b.in(105.7, "PENDING");
    b.in(105.7, "PTT ON");
    b.in(106.4, "PTT OFF");
    b.frame0(106.8, 107.6, 0, 12);
    b.in(107.9, "SN 10.8");
    b.in(107.9, "UNENCRYPTED LINK");
    b.in(107.9, "CONNECTED N2CALL N0CALL-1 500");
    b.in(107.9, "PTT ON");
    b.in(108.6, "PTT OFF");

    double m = 109, snr = 10;
    for (const auto [lvl, bps] : kN2Pairs) {
        snr = std::clamp(snr + rng.uniform(-2, 2.5), 2.0, 18.0);
        b.frame0(m, m + 3.6, 500, snr + 5);
        b.light(m + 3.6, kRx, "DATA", 0.8);
        b.in(m + 3.7, sn(snr));
        b.in(m + 3.7, fmt::format("BITRATE ({})  {} bps RX", lvl, bps));
        b.add(m + 3.7, step::HfConstellation{snr, 500, lvl});
        b.host(m + 3.9, "D<", fmt::format("{} 5b464253 2d", burst_bytes(bps, 3.6)));
        b.in(m + 3.9, "PTT ON");
        // Only the fourth exchange, level 9, is answered with NACK; the next one still moves on to
        // level 10.
        b.light(m + 3.9, kTx, lvl == 9 ? "NACK" : "ACK", 0.6, lvl == 9);
        b.in(m + 4.5, "PTT OFF");
        // PTT goes off at m + 4.5, which leaves 0.35 s before the next frame. Six passes bring m
        // to 138.1, where the QRT frame starts.
        m += 4.85;
    }
    b.frame0(m, m + 0.7, 0, snr + 4);
    b.light(m + 0.7, kRx, "QRT", 0.8);
    b.event(m + 0.85, QrtReceived{});
    b.in(m + 0.9, "DISCONNECTED");
    b.in(m + 2.0, "BUSY OFF");
}

}  // namespace

std::vector<ScriptStep> demo_script_hf(DemoState& s, bool first) {
    ScriptBuilder b;
    if (first) first_cycle(b);
    heard_cq(b);
    auto [m, snr] = call_n1(b, s.rng);
    disconnect_n1(b, m, snr);
    incoming_fails(b);
    kiss_frame(b);
    session_n2(b, s.rng);
    return std::move(b).sorted();
}

}  // namespace corvane::host
