// The story's table: who sends what, when, in which mode.
#include "corvane/host/obsdemo.hpp"

namespace corvane::host {
namespace {

// Byte i is (3 + 37 i) mod 256: data that is not text, shown in hexadecimal.
std::string pattern(int n) {
    // The result starts 03 28 4d 72 97 bc, and 03, 97 and bc alone push 24 or 40 bytes below the
    // 95 % that the transcript needs to show text.
    std::string out;
    for (int i = 0; i < n; ++i) out += static_cast<char>((3 + 37 * i) % 256);
    return out;
}

constexpr bool L = true;   // sent by the listener
constexpr bool C = false;  // sent by the caller

// An absent payload and an empty one differ in the stored frame, but both count as zero bytes when
// the script is built. The repeats below pass an empty string, so their data is not delivered
// twice.
ObsDemoFrame f(double start, double end, bool from_listener, const char* kind, const char* detail,
               std::optional<ObsDemoMode> mode, double snr, bool reply, std::optional<std::string> payload = {}) {
    return ObsDemoFrame{kind, detail, start, end, std::move(mode), snr, from_listener, reply, std::move(payload)};
}

ObsDemoMode m(std::uint32_t level, const char* family) { return {level, family}; }

}  // namespace

// Builds the table anew on each call, with times in seconds from the start of a cycle. Frames must
// not overlap, within a session or between sessions, because the spectrum shows just the first one
// that covers an instant.
std::vector<ObsDemoSession> obsdemo_frames() {
    const auto none = std::nullopt;
    ObsDemoSession s1;
    s1.caller = "N1CALL";
    s1.listener = "N2CALL";
    // Numbers run from 1 to 3 because the script adds 3 per cycle to form the session id; a fourth
    // session would reuse the id of the next cycle's first.
    s1.number = 1;
    s1.start = 3.0;
    // The last frame ends at 47.4 and its transcript line goes out 1.6 s later, at 49.0. An
    // earlier end here would send the close message before that line.
    s1.end = 49.0;
    s1.bandwidth = 2300;
    s1.confirmed = true;
    s1.frames = {
        f(3.0, 4.8, C, "CONNECT REQUEST", "", m(1, "fsk"), 12.4, true),
        f(5.3, 6.2, L, "CONNECT RESPONSE", "", none, 0.0, false),
        f(6.5, 10.3, C, "HANDSHAKE", "N1CALL", m(1, "fsk"), 12.9, true),
        f(10.8, 11.5, L, "CONTROL", "frame ack", none, 0.0, false),
        f(11.8, 12.4, C, "SESSION ESTABLISHED", "", none, 0.0, false),
        f(14.0, 18.2, C, "DATA", "", m(6, "psk"), 13.6, false,
          std::string("Good evening N2CALL, this is a demo of the observer.\r")),
        f(18.6, 19.2, L, "ACK", "", m(1, "fsk"), 11.8, true),
        f(19.4, 22.0, L, "DATA", "", m(5, "psk"), 11.2, false, std::string("Copy that, signals fine here.\r")),
        f(22.4, 23.0, C, "ACK", "", m(1, "fsk"), 13.9, true),
        f(23.2, 27.1, C, "DATA", "", m(8, "psk"), 14.1, false, pattern(40)),
        f(27.5, 28.1, L, "REPEAT REQUEST", "", none, 0.0, false),
        f(28.3, 30.6, C, "DATA (repeat)", "", m(8, "psk"), 13.0, false, std::string()),
        f(31.0, 31.6, L, "ACK", "", m(1, "fsk"), 12.0, true),
        f(32.0, 35.8, C, "DATA", "", m(10, "ofdm"), 14.8, false,
          std::string("The quick brown fox jumps over the lazy dog.\r")),
        f(36.2, 36.8, L, "NO REPLY", "", none, 0.0, false),
        f(38.0, 41.8, C, "DATA (repeat)", "", m(10, "ofdm"), 14.5, false, std::string()),
        f(42.2, 42.8, L, "ACK", "", m(1, "fsk"), 12.1, true),
        f(43.0, 44.6, L, "DATA", "", m(1, "fsk"), 11.7, false, std::string("73\r")),
        f(45.0, 45.6, C, "ACK", "", m(1, "fsk"), 13.4, true),
        f(46.0, 47.4, C, "DISCONNECT", "", none, 0.0, false),
    };

    // A session with no frames and no stations: the script sends just an open message at 52.8 and
    // a close at 55.0.
    ObsDemoSession s2;
    s2.number = 2;
    s2.start = 52.0;
    s2.end = 55.0;
    s2.bandwidth = 500;
    // Selects the "cold start" opening, the "silence" close, a null mode and no summary.
    s2.confirmed = false;

    ObsDemoSession s3;
    s3.caller = "N0CALL";
    s3.listener = "N1CALL";
    s3.number = 3;
    s3.start = 60.0;
    s3.end = 128.0;
    // Besides being reported, 500 makes the spectrum draw this session between 1250 and 1750 Hz
    // instead of 350 and 2650.
    s3.bandwidth = 500;
    s3.confirmed = true;
    // The undecoded DATA row has neither mode nor payload, so it appears in the transcript alone,
    // and no bytes are counted for it.
    s3.frames = {
        f(60.0, 62.4, C, "CONNECT REQUEST", "", m(1, "fsk"), 6.1, true),
        f(63.0, 64.0, L, "CONNECT RESPONSE", "", none, 0.0, false),
        f(64.3, 68.4, C, "HANDSHAKE", "N0CALL", m(1, "fsk"), 6.4, true),
        f(69.0, 69.8, C, "SESSION ESTABLISHED", "", none, 0.0, false),
        f(71.0, 75.8, C, "DATA", "", m(2, "fsk"), 5.8, false, std::string("Hello N1CALL from N0CALL on 500 Hz.\r")),
        f(76.3, 77.0, L, "ACK", "", m(1, "fsk"), 4.9, true),
        f(77.5, 82.0, L, "DATA", "", m(3, "psk"), 5.2, false, std::string("Good copy. Sending the file list now.\r")),
        f(82.3, 82.9, C, "CONTROL", "rate hold", none, 0.0, false),
        f(83.0, 83.4, C, "ACK", "", m(1, "fsk"), 6.3, true),
        f(83.6, 88.0, L, "DATA", "", m(4, "psk"), 5.5, false, pattern(24)),
        f(88.5, 89.2, C, "REPEAT REQUEST", "", none, 0.0, false),
        f(89.5, 93.9, L, "DATA (repeat)", "", m(4, "psk"), 5.1, false, std::string()),
        f(94.4, 95.0, C, "ACK", "", m(1, "fsk"), 6.0, true),
        f(95.5, 100.0, L, "DATA", "", m(4, "psk"), 5.6, false, std::string("README.TXT   1204\rLOG.TXT       388\r")),
        f(100.5, 101.1, C, "ACK", "", m(1, "fsk"), 6.2, true),
        f(101.5, 106.0, C, "DATA", "", m(3, "psk"), 6.0, false, std::string("Thanks, that is all for now.\r")),
        f(106.5, 107.1, L, "NO REPLY", "", none, 0.0, false),
        f(108.0, 112.4, C, "DATA (repeat)", "", m(3, "psk"), 5.7, false, std::string()),
        f(112.8, 113.4, L, "ACK", "", m(1, "fsk"), 4.7, true),
        f(113.8, 118.2, L, "DATA (undecoded)", "", none, 0.0, false),
        f(118.6, 119.2, C, "ACK", "", m(1, "fsk"), 6.1, true),
        f(119.6, 123.0, L, "DATA", "", m(2, "fsk"), 5.3, false, std::string("73 de N1CALL\r")),
        f(123.4, 124.0, C, "ACK", "", m(1, "fsk"), 6.4, true),
        f(124.5, 126.3, C, "DISCONNECT", "", none, 0.0, false),
    };
    return {s1, s2, s3};
}

}  // namespace corvane::host
