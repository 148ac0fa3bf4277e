// Whole 150 s cycles at simulated time: what a client of the demo would see.
#include "corvane/host/demo_script.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "demo_fixture.hpp"

namespace corvane::host {
namespace {

using nlohmann::json;
using testing::Clocked;
using testing::of_type;
using testing::run_feed;
using testing::Seen;

std::vector<std::string> activity_lines(const std::vector<Seen>& seen) {
    std::vector<std::string> r;
    for (const auto& m : of_type(seen, "activity"))
        r.push_back(m["kind"].get<std::string>() + ": " + m["text"].get<std::string>());
    return r;
}

// The status nearest after x.
json status_at(const std::vector<Seen>& seen, double x) {
    // Statuses come every 0.25 s, so the one found can be up to that much later than x.
    for (const auto& s : seen)
        if (s.x >= x && s.msg["type"] == "status") return s.msg;
    // With no status that late the result is null json: indexing it by key gives null again, and
    // get<bool>() on that throws.
    return json();
}

// Matches each line against a pattern, in order, one for one.
void expect_lines(const std::vector<std::string>& got, const std::vector<std::string>& patterns) {
    // ASSERT leaves only this helper, not the calling test, and works here because the helper
    // returns void. It also keeps patterns[i] below within its list.
    ASSERT_EQ(got.size(), patterns.size()) << ::testing::PrintToString(got);
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_TRUE(std::regex_match(got[i], std::regex(patterns[i])))
            << i << ": " << got[i] << "\n  vs " << patterns[i];
}

// Adds up the byte counts of the received data lines with from <= x < to. stoull reads the leading
// number and stops at the first character that is not a digit.
uint64_t sum_d_lt(const std::vector<Seen>& seen, double from, double to) {
    uint64_t n = 0;
    for (const auto& s : seen)
        if (s.msg["type"] == "log" && s.msg["dir"] == "D<" && s.x >= from && s.x < to)
            n += std::stoull(s.msg["text"].get<std::string>());
    return n;
}

TEST(DemoScriptHf, OneWholeCycle) {
    Clocked k(DemoMode::Hf);
    auto seen = run_feed(k, 150);
    // The first session's byte count is taken from the run itself rather than written down, then
    // expected in its summary line and in the later total.
    const uint64_t rx1 = sum_d_lt(seen, 0, 80);
    expect_lines(activity_lines(seen),
                 {R"(warn: WARNING: no application is connected \(command port 8300 or the /host WebSocket\))",
                  R"(connect: Connecting to N1CALL\.\.\. 1/15)", R"(connect: Connecting to N1CALL\.\.\. 2/15)",
                  "connect: Connected to N1CALL", "disconnect: DISCONNECT command received",
                  R"(info: N1CALL Average S/N: \d+\.\d dB)",
                  R"(disconnect: Disconnected      TX: 5200 Bytes \(Max: 4025 bps\)   RX: )" + std::to_string(rx1) +
                      R"( Bytes \(Max: 2682 bps\)   Session Time: 00:4[4-9])",
                  R"(connect: Incoming connection\.\.\.)", R"(connect: Incoming connection\.\.\.)",
                  "fail: Incoming Connection failed", R"(connect: Incoming connection\.\.\.)",
                  "connect: N2CALL connected", "disconnect: QRT Received", R"(info: N2CALL Average S/N: \d+\.\d dB)",
                  // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one line, written in two
                  R"(disconnect: Disconnected      TX: 0 Bytes \(Max: 0 bps\)   RX: 1731 Bytes \(Max: 1059 bps\)   )"
                  R"(Session Time: 00:31)"});

    // Status as a client sees it through the cycle.
    EXPECT_EQ(status_at(seen, 1)["mycalls"], json::array());
    // The calls are set some seconds after the start, so they are missing at 1 s and present at 6
    // s.
    EXPECT_EQ(status_at(seen, 6)["mycalls"], json::array({"N0CALL", "N0CALL-1"}));
    EXPECT_TRUE(status_at(seen, 1)["listen"].get<bool>());
    EXPECT_EQ(status_at(seen, 15)["state"], "connecting");
    // During the data exchanges: level 10 goes out at the fifth transmission.
    bool saw_level10 = false;
    // The checks inside run only when a matching status exists; without the flag, a run that never
    // reached level 10 would pass.
    for (const auto& s : of_type(seen, "status")) {
        if (s["bitrate_tx"] == "(10)  2011 bps TX") {
            saw_level10 = true;
            EXPECT_EQ(s["state"], "linked");
            EXPECT_EQ(s["peer"], "N1CALL");
            EXPECT_EQ(s["bw"], 2300);
        }
    }
    EXPECT_TRUE(saw_level10);
    json after = status_at(seen, 70);
    EXPECT_EQ(after["state"], "idle");
    EXPECT_EQ(after["buffer"], 0);
    EXPECT_EQ(after["peer"], nullptr);
    for (double x : {88.0, 95.0, 107.5}) EXPECT_EQ(status_at(seen, x)["state"], "connecting") << x;
    json n2 = status_at(seen, 120);
    EXPECT_EQ(n2["state"], "linked");
    EXPECT_EQ(n2["peer"], "N2CALL");
    EXPECT_EQ(n2["bw"], 500);
    // rx_bytes runs on across sessions, unlike the RX count in the summary lines, which starts
    // anew: 1731 for the second session alone.
    EXPECT_EQ(n2["rx_bytes"].get<uint64_t>(), rx1 + 79 + 198);  // two N2CALL exchanges so far

    // Two constellations in the first session (levels 6 and 11), six in the second.
    auto cons = of_type(seen, "constellation");
    // Two and six make eight; the assertion stops the test before the fixed indexes below could
    // run past the list.
    ASSERT_EQ(cons.size(), 8u);
    EXPECT_EQ(cons[0]["level"], 6);
    EXPECT_EQ(cons[1]["level"], 11);
    std::vector<int> n2levels;
    for (size_t i = 2; i < cons.size(); ++i) n2levels.push_back(cons[i]["level"].get<int>());
    EXPECT_EQ(n2levels, (std::vector<int>{5, 7, 8, 9, 10, 11}));

    // One red light (N2CALL's level 9); one ClipUntil shows as -0.1 peaks.
    int red = 0, clipped = 0;
    for (const auto& l : of_type(seen, "light")) red += l["red"].get<bool>();
    for (const auto& s : of_type(seen, "status")) clipped += s["peak_db"] == -0.1;
    EXPECT_EQ(red, 1);
    EXPECT_GT(clipped, 0);

    // The order at equal times: the light before CONNECTED at 18.5, the
    // Incoming event before PENDING at 87.5.
    std::vector<std::string> at185;
    // The window is one 50 ms pass wide, so what it collects was made at the same time and only
    // the order within the pass is tested.
    for (const auto& s : seen)
        if (s.x >= 18.5 && s.x < 18.55 && (s.msg["type"] == "light" || s.msg["type"] == "log"))
            at185.push_back(s.msg["type"] == "light" ? "light" : s.msg["text"].get<std::string>());
    ASSERT_GE(at185.size(), 2u);
    EXPECT_EQ(at185[0], "light");
    EXPECT_EQ(at185[1], "CONNECTED N0CALL N1CALL 2300");

    // Spectra every pass, status every fifth, 170 bins.
    auto spectra = of_type(seen, "spectrum");
    // 150 s at 50 ms makes 3000 passes; a status on every fifth gives 600, and since 3000 divides
    // by 5 the last message is one.
    EXPECT_EQ(spectra.size(), 3000u);
    EXPECT_EQ(of_type(seen, "status").size(), 600u);
    EXPECT_EQ(spectra[0]["db"].size(), 170u);
    EXPECT_EQ(seen.back().msg["type"], "status");
    // The first spectrum on the first pass, the first status on the fifth.
    double first_spectrum = -1, first_status = -1;
    // -1 means not seen yet; message times are never negative.
    for (const auto& s : seen) {
        if (first_spectrum < 0 && s.msg["type"] == "spectrum") first_spectrum = s.x;
        if (first_status < 0 && s.msg["type"] == "status") first_status = s.x;
    }
    EXPECT_DOUBLE_EQ(first_spectrum, 0.05);
    EXPECT_DOUBLE_EQ(first_status, 0.25);
}

TEST(DemoScriptHf, SecondCycleHasNoStartUpAndRepeatsTheSessions) {
    Clocked k(DemoMode::Hf);
    auto seen = run_feed(k, 300);
    auto lines = activity_lines(seen);
    // The start-up warning appears only in the first cycle: 15 lines, then 14, so index 15 is the
    // first line of the second cycle.
    ASSERT_EQ(lines.size(), 15u + 14u);
    EXPECT_EQ(lines[15], "connect: Connecting to N1CALL... 1/15");
    int mycall = 0;
    // The calls are sent once, during start-up, and stay in the state, as the status at 151 s
    // shows.
    for (const auto& l : of_type(seen, "log")) mycall += l["text"] == "MYCALL N0CALL N0CALL-1";
    EXPECT_EQ(mycall, 1);
    EXPECT_EQ(of_type(seen, "constellation").size(), 16u);
    // mycalls stays filled from cycle 1 on.
    EXPECT_EQ(status_at(seen, 151)["mycalls"], json::array({"N0CALL", "N0CALL-1"}));
}

TEST(DemoScriptHf, TheFirstCycleRepeatsRunForRun) {
    Clocked a(DemoMode::Hf), b(DemoMode::Hf);
    auto sa = run_feed(a, 150), sb = run_feed(b, 150);
    // Two separate states with their own clocks must give the same messages, so both must draw the
    // same random sequence and use nothing else that varies from run to run. Equal sizes come
    // first because the loop indexes both lists.
    ASSERT_EQ(sa.size(), sb.size());
    for (size_t i = 0; i < sa.size(); ++i) ASSERT_EQ(sa[i].msg, sb[i].msg) << i;
}

TEST(DemoScriptHf, ScriptIsSortedAndStartsWithTheWarning) {
    Clocked k(DemoMode::Hf);
    // The flag adds the start-up steps: with it the first step is the warning at 0.2 s, without it
    // the list opens at 8 s.
    auto first = demo_script_hf(k.state, true);
    auto later = demo_script_hf(k.state, false);
    EXPECT_DOUBLE_EQ(first.front().time, 0.2);
    EXPECT_TRUE(std::holds_alternative<step::Activity>(first.front().kind));
    EXPECT_DOUBLE_EQ(later.front().time, 8.0);
    // Equal times are allowed; steps at one time still have a fixed order, which the check at 92.5
    // s pins down.
    for (const auto* list : {&first, &later})
        for (size_t i = 1; i < list->size(); ++i) ASSERT_LE((*list)[i - 1].time, (*list)[i].time);
    // At 92.5 CANCELPENDING comes before IncomingFailed.
    size_t cancel = 0, failed = 0;
    for (size_t i = 0; i < later.size(); ++i) {
        if (auto* h = std::get_if<step::HostLine>(&later[i].kind); h && h->line == "CANCELPENDING") cancel = i;
        if (std::holds_alternative<step::IncomingFailed>(later[i].kind)) failed = i;
    }
    // With neither step found both indexes would be 0 and this would fail, so an empty search does
    // not pass unnoticed.
    EXPECT_EQ(failed, cancel + 1);
    // Exactly eight transmissions to N1CALL; only exchange 5 clips.
    int tx = 0, clips = 0;
    for (const auto& st : later) {
        // get_if gives null for other kinds of step, so h is tested before its line is read. The
        // limit of 20 s leaves out rate lines from before the data exchanges, as the link is made
        // at 18.5 s.
        if (auto* h = std::get_if<step::HostLine>(&st.kind);
            h && h->line.starts_with("BITRATE (") && h->line.ends_with("TX") && st.time > 20)
            ++tx;
        clips += std::holds_alternative<step::ClipUntil>(st.kind);
    }
    EXPECT_EQ(tx, 8);
    EXPECT_EQ(clips, 1);
}

// One FM plan. tx_rates leaves out the first rate line, which the test adds itself; the two
// summaries are regex patterns, not plain text; expect_red is the number of red lights in the
// cycle.
struct FmCase {
    DemoMode mode;
    std::vector<uint32_t> tx_rates;
    std::string first_summary, second_summary;
    uint32_t expect_red;
};

class DemoScriptFm : public ::testing::TestWithParam<FmCase> {};

TEST_P(DemoScriptFm, OneWholeCycle) {
    const auto& c = GetParam();
    Clocked k(c.mode);
    auto seen = run_feed(k, 150);
    expect_lines(activity_lines(seen),
                 {R"(warn: WARNING: no application is connected.*)", R"(connect: Connecting to N1CALL\.\.\. 1/2)",
                  "connect: Connected to N1CALL", "disconnect: DISCONNECT command received",
                  R"(info: N1CALL Average S/N: \d+\.\d dB)", "disconnect: " + c.first_summary,
                  R"(connect: Incoming connection\.\.\.)", "connect: N2CALL connected", "disconnect: QRT Received",
                  R"(info: N2CALL Average S/N: \d+\.\d dB)", "disconnect: " + c.second_summary});

    // Transmit rates while linked, in order, each BITRATE TX line once.
    std::vector<uint32_t> rates;
    for (const auto& l : of_type(seen, "log")) {
        // The text is copied into a named string because smatch holds iterators into it, which
        // must stay valid until m[1] is read.
        std::string t = l["text"];
        if (t.starts_with("BITRATE (") && t.ends_with("TX")) {
            std::smatch m;
            ASSERT_TRUE(std::regex_search(t, m, std::regex(R"(\)  (\d+) bps TX)")));
            rates.push_back(std::stoul(m[1]));
        }
    }
    auto expected = c.tx_rates;
    // Both plans then start with 566 twice, once from that line and once as their own first rate.
    expected.insert(expected.begin(), 566);  // the level 1 line at 14.3 s
    EXPECT_EQ(rates, expected);

    int red = 0;
    for (const auto& l : of_type(seen, "light")) red += l["red"].get<bool>();
    EXPECT_EQ(red, c.expect_red);
    auto spectra = of_type(seen, "spectrum");
    EXPECT_EQ(spectra[0]["db"].size(), 256u);
    // The script sends no BW line and CONNECTED ends with a word: bw stays 2300.
    for (const auto& s : of_type(seen, "status")) ASSERT_EQ(s["bw"], 2300);
    EXPECT_EQ(status_at(seen, 30)["state"], "linked");
    const bool wide = c.mode == DemoMode::FmWide;
    EXPECT_EQ(status_at(seen, 30)["fm_bw"], wide ? "wide" : "narrow");
    for (const auto& m : of_type(seen, "constellation")) EXPECT_EQ(m["points"].size(), 400u);
}

// The TX maximum in each first summary is the last of that plan's rates, 25210 and 12750, so the
// two must be changed together. The name function returns plain letters because GoogleTest accepts
// just letters, digits and underscores in such names.
INSTANTIATE_TEST_SUITE_P(
    Plans, DemoScriptFm,
    ::testing::Values(
        FmCase{DemoMode::FmWide,
               {566, 2390, 4040, 7185, 9580, 14144, 16932, 22102, 25210},
               R"(Disconnected      TX: 26000 Bytes \(Max: 25210 bps\)   RX: 6553 Bytes \(Max: 16932 bps\)   )"
               R"(Session Time: 00:3[34])",
               R"(Disconnected      TX: 0 Bytes \(Max: 0 bps\)   RX: 22086 Bytes \(Max: 14144 bps\)   )"
               R"(Session Time: 00:25)",
               0},
        FmCase{DemoMode::FmNarrow,
               {566, 2390, 3188, 5668, 7087, 9567, 11162, 12750},
               R"(Disconnected      TX: 26000 Bytes \(Max: 12750 bps\)   RX: 7700 Bytes \(Max: 9567 bps\)   )"
               R"(Session Time: 00:54)",
               R"(Disconnected      TX: 0 Bytes \(Max: 0 bps\)   RX: 15472 Bytes \(Max: 7087 bps\)   )"
               R"(Session Time: 00:33)",
               1}),
    [](const ::testing::TestParamInfo<FmCase>& i) { return i.param.mode == DemoMode::FmWide ? "Wide" : "Narrow"; });

TEST(DemoScriptFmList, WideEndsTheDataLoopAt48AndNarrowAt68) {
    for (auto [mode, disc] : {std::pair{DemoMode::FmWide, 48.5}, std::pair{DemoMode::FmNarrow, 68.85}}) {
        Clocked k(mode);
        auto steps = demo_script_fm(k.state, false, mode);
        bool found = false;
        for (const auto& st : steps)
            if (auto* h = std::get_if<step::HostLine>(&st.kind); h && h->line == "DISCONNECT") {
                EXPECT_NEAR(st.time, disc, 1e-9);
                found = true;
            }
        // Without found, a script lacking the command would pass, as the time check would not run.
        EXPECT_TRUE(found);
    }
}

}  // namespace
}  // namespace corvane::host
