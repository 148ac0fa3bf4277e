/*
 * Checks the JSON messages the demo sends its clients, from status and spectrum rows to lights,
 * activity lines, the hello and the history, some as exact text and some through a parser. The
 * builders for status and spectrum change the state as they run: a status can append to the S/N
 * history, and a spectrum row is averaged with the one before. Tests therefore set the state, call
 * a builder once or many times, and look at the result or at what the state has kept.
 */
#include <gtest/gtest.h>

#include "corvane/host/demo_messages.hpp"
#include "demo_fixture.hpp"

namespace corvane::host {
namespace {

using nlohmann::json;
using testing::Clocked;

json status(DemoState& s, double x) { return json::parse(demo_status_json(s, x)); }

TEST(DemoStatus, KeysAreSortedAndFixedFieldsHold) {
    Clocked k(DemoMode::Hf);
    std::string text = demo_status_json(k.state, 3);
    EXPECT_TRUE(text.starts_with(R"({"audio_ok":true,"bitrate_rx":null,"bitrate_tx":null,"buffer":0,"busy":false,)"
                                 R"("bw":2300,"chat":false,"cmd_client":true,"cmd_peer":"127.0.0.1:51234",)"
                                 R"("compression":"TEXT","data_client":true,"data_peer":"127.0.0.1:51236",)"
                                 R"("drive":-5,"faults":[],"floor_db":-61.0,"fm_bw":"narrow",)"))
        << text;
    EXPECT_TRUE(text.ends_with(R"("tuning":false,"tx_bytes":0,"type":"status"})")) << text;
    json m = json::parse(text);
    EXPECT_EQ(m.size(), 34u);
    EXPECT_EQ(m["mode"], "hf");
    EXPECT_EQ(m["mycalls"], json::array());
    EXPECT_EQ(m["t"], testing::kStartWall + 3);
    EXPECT_EQ(m["kiss_peers"], json::array({"127.0.0.1:51240"}));

    Clocked w(DemoMode::FmWide);
    EXPECT_EQ(status(w.state, 1)["fm_bw"], "wide");
    EXPECT_EQ(status(w.state, 1)["mode"], "fm");
    // In cycle 0 the calls are still missing this early in the run; from cycle 1 on they are there
    // even at 1 s.
    w.state.cycle = 1;
    EXPECT_EQ(status(w.state, 1)["mycalls"], json::array({"N0CALL", "N0CALL-1"}));
}

TEST(DemoStatus, LevelsIdleKeyedFramedAndClipping) {
    Clocked k(DemoMode::Hf);
    auto& s = k.state;
    for (int i = 0; i < 200; ++i) {
        json m = status(s, 1);
        ASSERT_GE(m["level_db"].get<double>(), -60.5);
        ASSERT_LT(m["level_db"].get<double>(), -57.5);
        ASSERT_NEAR(m["peak_db"].get<double>(), m["level_db"].get<double>() + 11, 1e-9);
    }
    // The frame is on the air from 10 to 12 s, so 11 falls in its middle and 9 before it.
    s.frames.push_back(DemoFrame{0, 0, 0, 10, 12, 0, 14});
    // While keyed, the level drops to about -71 although a frame is on the air: ptt wins over the
    // frame.
    s.ptt = true;
    for (int i = 0; i < 200; ++i) {
        json m = status(s, 11);
        ASSERT_GE(m["level_db"].get<double>(), -72);
        ASSERT_LT(m["level_db"].get<double>(), -70);
    }
    s.ptt = false;
    json mid = status(s, 11);
    EXPECT_NEAR(mid["level_db"].get<double>(), -29, 1.5);
    EXPECT_DOUBLE_EQ(mid["peak_db"].get<double>(), mid["level_db"].get<double>() + 11);
    s.frames[0].level = 60;  // loud enough to reach the -1 dB cap
    EXPECT_EQ(status(s, 11)["peak_db"].get<double>(), -1.0);
    s.frames[0].level = 14;
    json first = status(s, 10);  // ramp 0: -61 plus noise
    EXPECT_NEAR(first["level_db"].get<double>(), -61, 1.5);
    // Clipping sets a fixed -0.1, above the -1 cap, so it stands out from a frame that is merely
    // loud.
    s.clip_until = 11.5;
    EXPECT_EQ(status(s, 11)["peak_db"].get<double>(), -0.1);
    // With no frame on the air the clip does not show.
    EXPECT_NE(status(s, 9)["peak_db"].get<double>(), -0.1);
}

TEST(DemoStatus, SnrHistoryOnlyWhileLinkedAboutOnceASecondAndBounded) {
    Clocked k(DemoMode::Hf);
    auto& s = k.state;
    s.snr = 9.5;
    for (int q = 0; q < 8; ++q) (void)demo_status_json(s, q * 0.25);
    EXPECT_TRUE(s.snr_history.empty());  // not linked
    s.state = "linked";
    s.snr.reset();
    (void)demo_status_json(s, 2);
    EXPECT_TRUE(s.snr_history.empty());  // no S/N known
    s.snr = 9.5;
    // Eight calls cover 3 to 4.75 s, and only those at 3 and 4 s are a second apart, which gives
    // two entries.
    for (int q = 0; q < 8; ++q) (void)demo_status_json(s, 3 + q * 0.25);
    ASSERT_EQ(s.snr_history.size(), 2u);
    EXPECT_EQ(s.snr_history[0], std::make_pair(testing::kStartWall + 3, 9.5));
    // With the two above, 5002 values are offered in all; the oldest are dropped, and the last
    // one, made at 10 + 4999 = 5009 s, stays.
    for (int i = 0; i < 5000; ++i) (void)demo_status_json(s, 10 + i);
    EXPECT_EQ(s.snr_history.size(), kSnrHistoryMax);
    EXPECT_EQ(s.snr_history.back().first, testing::kStartWall + 5009);
}

TEST(DemoSpectrum, FloorKeyedAndFrameShapes) {
    Clocked k(DemoMode::Hf);
    auto& s = k.state;
    // Settle the averaging away from the start row of -95.
    std::vector<double> row;
    auto settle = [&](double x) {
        // Each call averages its new row into the one kept in the state, so a single call would
        // still show traces of the previous picture; 40 calls bring the row close to the present
        // one.
        for (int i = 0; i < 40; ++i) row = demo_spectrum(s, x);
    };
    settle(30);  // fmod(30, 40) >= 22: the interferer is off
    ASSERT_EQ(row.size(), 170u);
    EXPECT_NEAR(row[0], -114, 3);
    EXPECT_NEAR(row[40], -96, 3);  // 937.5 Hz, in the passband
    s.ptt = true;
    settle(30);
    EXPECT_NEAR(row[40], -108, 3);
    s.frames.push_back(DemoFrame{0, 0, 0, 100, 200, 2300, 14});
    // fmod(150, 40) is 30, so the interferer is off here too, and the frame runs from 100 to 200
    // s.
    settle(150);
    EXPECT_NEAR(row[64], -108, 3);  // keyed: only the floor shows
    s.ptt = false;
    settle(150);
    // A bin is 23.4375 Hz wide, so bin 64 is 1500 Hz and bin 120 is 2812.5 Hz. A width of 2300
    // around 1500 spans 350 to 2650.
    EXPECT_NEAR(row[64], -74, 4);   // 1500 Hz, middle of the band
    EXPECT_NEAR(row[120], -96, 3);  // 2812 Hz, outside 350..2650
    // Tones: four of the 62.5 Hz slots stand at level - 84 = -70 dB (one or two
    // bins each); averaged with a row at -70 they stay there, the floor does not.
    s.frames[0].width = 0;
    for (double& v : s.spectrum_row) v = -70;
    row = demo_spectrum(s, 150.3);
    int high = 0;
    for (double v : row) high += v > -70.5;
    EXPECT_GE(high, 4);
    EXPECT_LE(high, 8);
}

TEST(DemoSpectrum, FmRowHasNoInterferer) {
    Clocked k(DemoMode::FmNarrow);
    std::vector<double> row;
    for (int i = 0; i < 40; ++i) row = demo_spectrum(k.state, 1);  // HF would show it here
    // 256 bins of 23.4375 Hz reach 6000 Hz.
    ASSERT_EQ(row.size(), 256u);
    EXPECT_NEAR(row[30], -96, 3);
    // Values are rounded to one decimal with halves going away from zero: -3.25 becomes -3.3 and
    // -95.05 becomes -95.1.
    std::string m = demo_spectrum_json(k.state, {-95.04, -95.05, -3.25}, 2);
    EXPECT_EQ(m, R"({"db":[-95.0,-95.1,-3.3],"hz_per_bin":23.4375,"t":1800000002.0,"type":"spectrum"})");
}

TEST(DemoLight, NamesAndFields) {
    EXPECT_EQ(demo_light_json("NACK", 0.6, 1, true, 5.5),
              R"({"dir":"tx","light":"NACK","name":"resend request","red":true,"secs":0.6,"t":5.5,"type":"light"})");
    struct Case {
        const char* code;
        const char* name;
    } cases[] = {{"ACK", "acknowledgement"}, {"QRT", "disconnect"},   {"BREAK", "break"},      {"DATA", "data frame"},
                 {"NACK", "resend request"}, {"CQ", "control burst"}, {"ack", "control burst"}};
    // Codes match by exact case, so ack does not count as ACK. EXPECT_STREQ compares the
    // characters, where EXPECT_EQ would compare the pointers.
    for (const auto& c : cases) EXPECT_STREQ(demo_light_name(c.code), c.name);
}

TEST(DemoActivity, BacklogKeepsTheLast300) {
    Clocked k(DemoMode::Hf);
    DemoOut out;
    for (int i = 0; i < 301; ++i)
        demo_activity_events(k.state, {ActivityRecord{"line " + std::to_string(i), "info", 1.5}}, out);
    EXPECT_EQ(out.size(), 301u);
    EXPECT_EQ(out[0], R"({"kind":"info","t":1.5,"text":"line 0","type":"activity"})");
    ASSERT_EQ(k.state.activity_ring.size(), 300u);
    EXPECT_EQ(k.state.activity_ring.front(), R"({"kind":"info","t":1.5,"text":"line 1","type":"activity"})");
}

TEST(DemoHello, FieldsInOrder) {
    Clocked k(DemoMode::FmWide);
    json h = demo_hello(k.state, "0123456789abcdef");
    EXPECT_EQ(h["features"], json::array({"tune", "history", "activity", "constellation", "lights", "web"}));
    // dump() tells 6000.0 from 6000, so this also pins the value as floating point.
    EXPECT_EQ(h["top_hz"].dump(), "6000.0");
    EXPECT_EQ(h["mode"], "fm");
    EXPECT_EQ(h["ui_build"], "0123456789abcdef");
    EXPECT_EQ(h["version"], "VERSION Corvane demo");
    EXPECT_EQ(h["config_path"], "");
    EXPECT_TRUE(h["demo"].get<bool>());
    for (const char* key : {"app_commit", "app_target", "app_version"}) EXPECT_TRUE(h[key].is_string()) << key;
    std::vector<std::string> keys;
    for (auto& [key, v] : h.items()) keys.push_back(key);
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    EXPECT_EQ(keys.size(), 15u);
    Clocked hf(DemoMode::Hf);
    EXPECT_EQ(demo_hello(hf.state, "x")["top_hz"].dump(), "4000.0");
}

TEST(DemoHistory, EmptyBeforeTheFirstLink) {
    Clocked k(DemoMode::Hf);
    *k.x = 4;
    // Without a link the start is null and the list empty, but both keys are present; entries come
    // as pairs of time and S/N.
    EXPECT_EQ(demo_history(k.state).dump(), R"({"link_t0":null,"snr":[],"t":1800000004.0,"type":"history"})");
    k.state.snr_history.emplace_back(1.0, 9.5);
    k.state.link_t0 = 0.5;
    EXPECT_EQ(demo_history(k.state)["snr"].dump(), "[[1.0,9.5]]");
}

}  // namespace
}  // namespace corvane::host
