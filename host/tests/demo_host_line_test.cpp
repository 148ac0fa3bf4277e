/*
 * Feeds text lines with a direction mark into demo_host_line and checks the demo state, the
 * messages put out and the bounded backlog; the later tests drive the session log on its own.
 * SessionLog gathers what earlier lines and engine events told it, such as S/N values, byte counts
 * and the highest bit rates, and turns it into activity lines when the session ends, so the order
 * of calls within a test matters.
 */
#include "corvane/host/demo_host_line.hpp"

#include <gtest/gtest.h>

#include "demo_fixture.hpp"

namespace corvane::host {
namespace {

using nlohmann::json;
using testing::Clocked;

struct Line {
    const char* dir;
    const char* text;
};

// Runs the lines in order against one state and gathers their messages in one list, since
// demo_host_line appends to out.
DemoOut feed(DemoState& s, std::initializer_list<Line> lines) {
    DemoOut out;
    for (const auto& l : lines) demo_host_line(s, l.dir, l.text, out);
    return out;
}

TEST(DemoHostLine, PttAndBusyAreOnOnlyForTheExactOnLine) {
    struct Case {
        const char* line;
        bool ptt, busy;
    } cases[] = {{"PTT ON", true, false},    {"PTT OFF", false, false}, {"PTT on", false, false},
                 {"PTT ON X", false, false}, {"BUSY ON", false, true},  {"BUSY OFF", false, false}};
    for (const auto& c : cases) {
        Clocked k(DemoMode::Hf);
        // Both flags start true for a line that should leave them off and false for an ON line, so
        // a line that changed nothing would fail: "PTT on" starts with ptt true and must clear it.
        k.state.ptt = k.state.busy = !c.ptt && !c.busy;  // start opposite
        feed(k.state, {{"<", c.line}});
        if (std::string(c.line).starts_with("PTT")) EXPECT_EQ(k.state.ptt, c.ptt) << c.line;
        else EXPECT_EQ(k.state.busy, c.busy) << c.line;
    }
}

TEST(DemoHostLine, NumbersThatDoNotParseClearOrKeep) {
    Clocked k(DemoMode::Hf);
    auto& s = k.state;
    feed(s, {{"<", "SN 9.4"}});
    ASSERT_TRUE(s.snr);
    EXPECT_DOUBLE_EQ(*s.snr, 9.4);
    feed(s, {{"<", "SN"}});
    EXPECT_FALSE(s.snr);
    feed(s, {{"<", "BUFFER 5200"}});
    EXPECT_EQ(s.buffer, std::optional<uint64_t>(5200));
    feed(s, {{"<", "BUFFER lots"}});
    EXPECT_FALSE(s.buffer);
    feed(s, {{"<", "BUFFER +12"}});
    EXPECT_EQ(s.buffer, std::optional<uint64_t>(12));
    feed(s, {{"<", "BUFFER 18446744073709551616"}});  // one above u64
    EXPECT_FALSE(s.buffer);
}

TEST(DemoHostLine, ConnectedPicksThePeerAndBandwidth) {
    // The peer can stand first or second: in the second case N0CALL-1 is the station's own call,
    // so N2CALL is the peer.
    struct Case {
        const char* line;
        const char* peer;
        uint32_t bw;
    } cases[] = {{"CONNECTED N0CALL N1CALL 2300", "N1CALL", 2300},
                 {"CONNECTED N2CALL N0CALL-1 500", "N2CALL", 500},
                 {"CONNECTED N0CALL N1CALL WIDE", "N1CALL", 777}};
    for (const auto& c : cases) {
        Clocked k(DemoMode::Hf);
        *k.x = 12.5;
        // No case line carries 777, so finding it after the WIDE line proves that a last word that
        // is not a number keeps the old bandwidth.
        k.state.bw = 777;
        feed(k.state, {{"<", c.line}});
        EXPECT_EQ(k.state.state, "linked") << c.line;
        EXPECT_EQ(k.state.peer, std::optional<std::string>(c.peer)) << c.line;
        EXPECT_EQ(k.state.bw, c.bw) << c.line;
        // The link start is wall-clock time, 1800000000 + 12.5, not uptime.
        EXPECT_EQ(k.state.link_t0, std::optional<double>(testing::kStartWall + 12.5));
    }
    Clocked k(DemoMode::Hf);
    feed(k.state, {{"<", "CONNECTED N0CALL N1CALL"}});  // too few words
    EXPECT_EQ(k.state.state, "idle");
}

TEST(DemoHostLine, PendingMovesOnlyFromIdleAndDisconnectedClears) {
    Clocked k(DemoMode::Hf);
    auto& s = k.state;
    feed(s, {{"<", "PENDING"}});
    EXPECT_EQ(s.state, "connecting");
    feed(s, {{"<", "CONNECTED N0CALL N1CALL 2300"}, {"<", "PENDING"}});
    EXPECT_EQ(s.state, "linked");
    feed(s, {{"<", "BITRATE (4)  175 bps TX"}, {"<", "BITRATE (2)  41 bps RX"}, {"<", "BUFFER 9"}});
    EXPECT_EQ(s.bitrate_tx, std::optional<std::string>("(4)  175 bps TX"));
    EXPECT_EQ(s.bitrate_rx, std::optional<std::string>("(2)  41 bps RX"));
    feed(s, {{"<", "DISCONNECTED"}});
    EXPECT_EQ(s.state, "idle");
    EXPECT_FALSE(s.peer || s.link_t0 || s.bitrate_tx || s.bitrate_rx);
    // The buffer goes to a known 0, while the peer, link start and rates become empty.
    EXPECT_EQ(s.buffer, std::optional<uint64_t>(0));
}

TEST(DemoHostLine, ApplicationCommandsListenAndBandwidth) {
    Clocked k(DemoMode::Hf);
    auto& s = k.state;
    feed(s, {{">", "listen on"}});  // the state table compares exactly
    EXPECT_FALSE(s.listen);
    feed(s, {{">", "LISTEN ON"}});
    EXPECT_TRUE(s.listen);
    feed(s, {{">", "LISTEN OFF"}});
    EXPECT_FALSE(s.listen);
    // The cases share one state, so their order counts: BW and BWIDE carry no number and keep the
    // 500 set by the first line. A leading plus sign is accepted.
    struct Case {
        const char* line;
        uint32_t bw;
    } cases[] = {{"BW500", 500}, {"BW", 500}, {"BWIDE", 500}, {"BW2750", 2750}, {"BW+2300", 2300}};
    for (const auto& c : cases) {
        feed(s, {{">", c.line}});
        EXPECT_EQ(s.bw, c.bw) << c.line;
    }
}

TEST(DemoHostLine, DataBytesCountInTheStateEvenWhenTheSessionIsIdle) {
    Clocked k(DemoMode::Hf);
    auto& s = k.state;
    // The byte count is the leading number, not the length of the hex after it. The line with x in
    // that place adds nothing, so tx_bytes ends at 5200.
    feed(s, {{"D<", "1642 46432045"}, {"D>", "x 00"}, {"D>", "5200 5b53"}});
    EXPECT_EQ(s.rx_bytes, 1642u);
    EXPECT_EQ(s.tx_bytes, 5200u);
    // The session log counts bytes only within a session, and none was opened here.
    EXPECT_EQ(s.session_log.rx_bytes, 0u);
}

TEST(DemoHostLine, EveryLineIsLoggedAndKeptInTheBacklog) {
    Clocked k(DemoMode::Hf);
    *k.x = 2;
    auto out = feed(k.state, {{"K<", "40 c000"}, {">", ""}, {"<", "   "}});
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0], R"({"dir":"K<","t":1800000002.0,"text":"40 c000","type":"log"})");
    EXPECT_EQ(k.state.log_ring.size(), 3u);
    // A client's text that is not UTF-8 is still logged, never thrown on.
    DemoOut bad;
    demo_host_line(k.state, ">", "caf\xe9", bad);
    // The lone byte 0xE9 is not valid UTF-8 and comes out as the replacement character U+FFFD, the
    // bytes EF BF BD.
    EXPECT_NE(bad.at(0).find("caf\xef\xbf\xbd"), std::string::npos);
}

TEST(DemoHostLine, LogRingKeepsTheLast300) {
    Clocked k(DemoMode::Hf);
    for (int i = 0; i < 301; ++i) {
        DemoOut out;
        demo_host_line(k.state, "#", "note " + std::to_string(i), out);
    }
    ASSERT_EQ(k.state.log_ring.size(), 300u);
    // The closing quote in the pattern keeps note 1 from matching note 10 or note 100; note 0 was
    // dropped.
    EXPECT_NE(k.state.log_ring.front().find("note 1\""), std::string::npos);
}

TEST(DemoHostLine, LongLinesKeepTheBacklogWithinItsBytes) {
    // One client's 1 MB host lines: the backlog every later client is sent
    // stays within the bound, newest first kept.
    struct Case {
        size_t line_bytes;
        int lines;
    } cases[] = {{1 << 20, 150}, {200 << 10, 40}, {3000, 400}, {(1 << 20) + 1, 2}};
    for (const auto& c : cases) {
        Clocked k(DemoMode::Hf);
        for (int i = 0; i < c.lines; ++i) {
            DemoOut out;
            demo_host_line(k.state, ">", std::to_string(i) + " " + std::string(c.line_bytes, 'x'), out);
        }
        size_t bytes = 0;
        for (const auto& t : k.state.log_ring) bytes += t.size();
        const std::string newest = std::to_string(c.lines - 1) + " x";
        ASSERT_FALSE(k.state.log_ring.empty());
        EXPECT_NE(k.state.log_ring.back().find(newest), std::string::npos) << c.line_bytes;
        // The newest entry is kept even when it alone exceeds the byte bound, hence the larger of
        // the two values. Entries are whole JSON messages, so they are longer than line_bytes.
        EXPECT_LE(bytes, std::max(kRingBytesMax, k.state.log_ring.back().size())) << c.line_bytes;
        EXPECT_LE(k.state.log_ring.size(), kRingMax);
    }
}

std::vector<std::string> texts(const std::vector<ActivityRecord>& r) {
    std::vector<std::string> t;
    t.reserve(r.size());
    for (const auto& a : r) t.push_back(a.kind + ": " + a.text);
    return t;
}

TEST(DemoSessionLog, TwoAttemptsOneSessionAndTheAverageBeforeTheSummary) {
    SessionLog log;
    auto a1 = demo_engine_event_line(log, ConnectAttempt{"N1CALL", 1, 15}, 100);
    auto a2 = demo_engine_event_line(log, ConnectAttempt{"N1CALL", 2, 15}, 102);
    EXPECT_EQ(texts(a1), std::vector<std::string>{"connect: Connecting to N1CALL... 1/15"});
    EXPECT_EQ(texts(a2), std::vector<std::string>{"connect: Connecting to N1CALL... 2/15"});
    // The second attempt belongs to the same session, so the start stays at 100 and does not move
    // to 102.
    EXPECT_EQ(log.started_at, 100);
    EXPECT_EQ(texts(demo_session_log(log, "<", "CONNECTED N0CALL N1CALL 2300", 104)),
              std::vector<std::string>{"connect: Connected to N1CALL"});
    for (const char* l : {"SN 9.0", "SN 10.0", "SN 11.5"}) demo_session_log(log, "<", l, 105);
    demo_session_log(log, "<", "BITRATE (13)  4025 bps TX", 106);
    demo_session_log(log, "D>", "5200 5b", 106);
    demo_session_log(log, "<", "BITRATE (11)  2682 bps RX", 107);
    demo_session_log(log, "D<", "1642", 107);
    // The average is (9.0 + 10.0 + 11.5) / 3 = 10.17, shown as 10.2. The session time runs from
    // CONNECTED at 104, not from the first attempt: 150 - 104 = 46 s.
    auto end = demo_session_log(log, "<", "DISCONNECTED", 150);
    EXPECT_EQ(texts(end),
              (std::vector<std::string>{"info: N1CALL Average S/N: 10.2 dB",
                                        "disconnect: Disconnected      TX: 5200 Bytes (Max: 4025 bps)   RX: 1642 Bytes "
                                        "(Max: 2682 bps)   Session Time: 00:46"}));
    EXPECT_EQ(log.phase, SessionPhase::Idle);
}

TEST(DemoSessionLog, IncomingThatNeverLinksEndsQuietly) {
    SessionLog log;
    EXPECT_EQ(texts(demo_engine_event_line(log, IncomingCall{}, 1)),
              std::vector<std::string>{"connect: Incoming connection..."});
    // This ends the incoming call without a line, so a new IncomingCall is needed before a failure
    // can be reported. Reporting it ends the call too, and a second report adds nothing.
    EXPECT_TRUE(demo_session_log(log, "<", "DISCONNECTED", 2).empty());
    demo_engine_event_line(log, IncomingCall{}, 3);
    EXPECT_EQ(texts(demo_incoming_failed_line(log, 4)), std::vector<std::string>{"fail: Incoming Connection failed"});
    EXPECT_TRUE(demo_incoming_failed_line(log, 5).empty());
}

TEST(DemoSessionLog, ApplicationCommandLines) {
    SessionLog log;
    // Blanks around the command are dropped and its case is ignored, as abort below shows.
    EXPECT_EQ(texts(demo_session_log(log, ">", "  DISCONNECT  ", 1)),
              std::vector<std::string>{"disconnect: DISCONNECT command received"});
    EXPECT_EQ(log.last_command, std::optional<std::string>("DISCONNECT"));
    EXPECT_EQ(texts(demo_session_log(log, ">", "abort", 1)),
              std::vector<std::string>{"disconnect: ABORT command received"});
    EXPECT_TRUE(demo_session_log(log, ">", "listen on", 1).empty());  // idle: no warning
    demo_engine_event_line(log, ConnectAttempt{"N1CALL", 1, 2}, 2);
    EXPECT_EQ(texts(demo_session_log(log, ">", "listen on", 3)),
              std::vector<std::string>{"warn: Inopportune command. Session is active yet: listen on"});
    // Already reported when sent: the WRONG answer adds nothing for LISTEN.
    EXPECT_TRUE(demo_session_log(log, "<", "WRONG", 3).empty());
    // An unknown command such as FOO is only remembered; the WRONG answer turns it into a warning
    // and uses it up. The wording depends on whether a session is active.
    demo_session_log(log, ">", "FOO 1", 3);
    EXPECT_EQ(texts(demo_session_log(log, "<", "WRONG", 3)),
              std::vector<std::string>{"warn: Inopportune command. Session is active yet: FOO 1"});
    EXPECT_TRUE(demo_session_log(log, "<", "WRONG", 3).empty());  // taken already
    SessionLog idle;
    demo_session_log(idle, ">", "FOO", 1);
    EXPECT_EQ(texts(demo_session_log(idle, "<", "WRONG", 1)), std::vector<std::string>{"warn: Wrong command: FOO"});
}

TEST(DemoSessionLog, MissingSoundcardOnceThenConnectFails) {
    SessionLog log;
    EXPECT_EQ(texts(demo_session_log(log, "<", "MISSING SOUNDCARD", 1)),
              (std::vector<std::string>{"warn: Soundcard Input Device missing in action !",
                                        "warn: Soundcard Output Device missing in action !"}));
    // The log remembers the missing device: repeats stay silent, and a later connect command fails
    // at once.
    EXPECT_TRUE(demo_session_log(log, "<", "MISSING SOUNDCARD", 1).empty());
    EXPECT_EQ(texts(demo_session_log(log, ">", "connect N0CALL N1CALL", 2)),
              std::vector<std::string>{"fail: Connect error: Soundcard device is not ready"});
}

TEST(DemoSessionLog, TxMaximumShownOnlyWhenSomethingWasSent) {
    SessionLog log;
    demo_engine_event_line(log, ConnectAttempt{"N2CALL", 1, 2}, 0);
    demo_session_log(log, "<", "CONNECTED N0CALL N2CALL 500", 0);
    // A rate of 177 bps is announced but no data bytes follow, so the end line shows a maximum of
    // 0. With no S/N line there is no average either, which leaves one record.
    demo_session_log(log, "<", "BITRATE (5)  177 bps TX", 1);
    demo_engine_event_line(log, TimeoutSeen{}, 2);
    auto end = demo_session_log(log, "<", "DISCONNECTED", 61);
    ASSERT_EQ(end.size(), 1u);
    EXPECT_EQ(end[0].text,
              "Disconnected (Timeout)      TX: 0 Bytes (Max: 0 bps)   RX: 0 Bytes (Max: 0 bps)   Session Time: 01:01");
}

TEST(DemoSessionLog, EndLineDurations) {
    // Seconds are rounded, 59.5 giving 60 and so 01:00; a negative time counts as 0; minutes do
    // not roll over into hours, so 6000.4 s shows as 100:00.
    struct Case {
        double d;
        const char* shown;
    } cases[] = {{59.5, "01:00"}, {3600, "60:00"}, {-3, "00:00"}, {46, "00:46"}, {6000.4, "100:00"}};
    for (const auto& c : cases) {
        auto line = demo_session_end_line(false, 0, 0, 0, 0, c.d);
        EXPECT_TRUE(line.ends_with(std::string("Session Time: ") + c.shown)) << line;
    }
}

TEST(DemoSessionLog, HeardTooLate) {
    SessionLog log;
    // Both values lie exactly halfway between two tenths and round to the even digit: 1.25 to 1.2
    // and 0.75 to 0.8.
    EXPECT_EQ(texts(demo_engine_event_line(log, HeardTooLate{1.25, 0.75}, 0)),
              std::vector<std::string>{"warn: Connect request heard too late to answer by 1.2 s (decode took 0.8 s)"});
}

TEST(DemoBitrate, Values) {
    // The rate is the word just before bps and must fit 32 bits; 4294967296 is one above the
    // largest.
    struct Case {
        const char* line;
        std::optional<uint32_t> v;
    } cases[] = {{"BITRATE (4)  175 bps TX", 175},
                 {"BITRATE (2)  41 bps RX", 41},
                 {"bps RX", std::nullopt},  // a leading "bps" has no number before it
                 {"BITRATE (2) x41 bps RX", std::nullopt},
                 {"BITRATE (2) +41 bps RX", 41},
                 {"BITRATE (2) 4294967296 bps RX", std::nullopt},
                 {"BITRATE (2)", std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(demo_bitrate_value(c.line), c.v) << c.line;
}

}  // namespace
}  // namespace corvane::host
