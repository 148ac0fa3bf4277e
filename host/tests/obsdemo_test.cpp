// The observer demo's story, its messages and its spectrum rows.
#include "corvane/host/obsdemo.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <thread>

namespace corvane::host {
namespace {

using nlohmann::json;

std::vector<json> of_type(const std::vector<ObsDemoEvent>& events, const std::string& type, std::uint64_t sid = 0) {
    std::vector<json> out;
    for (const auto& e : events)
        if (e.message["type"] == type && (sid == 0 || e.message.value("sid", std::uint64_t(0)) == sid))
            out.push_back(e.message);
    return out;
}

TEST(ObsDemoScript, CycleZeroSessionOne) {
    auto ev = obsdemo_script(0);
    EXPECT_TRUE(std::is_sorted(ev.begin(), ev.end(), [](auto& a, auto& b) { return a.time < b.time; }));
    EXPECT_EQ(of_type(ev, "open", 1).at(0).dump(),
              R"({"modes":[2300],"opened_by":"connect request","sid":1,"start":3.0,"type":"open"})");
    auto bytes = of_type(ev, "bytes", 1);
    ASSERT_EQ(bytes.size(), 3u);
    EXPECT_EQ(bytes[0].dump(), R"({"at":18.7,"len":53,"offset":0,"sid":1,"type":"bytes"})");
    EXPECT_EQ(bytes[1]["offset"], 53);
    EXPECT_EQ(bytes[2]["offset"], 93);
    EXPECT_EQ(of_type(ev, "close", 1).at(0).dump(),
              R"({"bursts":20,"caller":"N1CALL","closed_by":"disconnect","confirmed":true,"delivered":138,)"
              R"("end":48.0,"frames":14,"mode":2300,"sid":1,"start":3.0,"type":"close"})");
    EXPECT_EQ(of_type(ev, "summary", 1).at(0)["summary"],
              json({"# N1CALL: session header", "# N2CALL: request hash fits --call N2CALL",
                    "# data: N1CALL 138 B, N2CALL 33 B", "# 20 lines"}));
    auto controls = of_type(ev, "control", 1);
    std::vector<std::string> names;
    names.reserve(controls.size());
    for (auto& c : controls) names.push_back(c["name"]);
    EXPECT_EQ(names,
              (std::vector<std::string>{"connect response", "frame ack", "control", "repeat request", "disconnect"}));
    // The last line, the close and the summary share 49.0 and keep that order.
    std::vector<std::string> at49;
    for (auto& e : ev)
        if (e.time == 49.0) at49.push_back(e.message["type"]);
    EXPECT_EQ(at49, (std::vector<std::string>{"line", "close", "summary"}));

    auto lines = of_type(ev, "line", 1);
    ASSERT_EQ(lines.size(), 20u);
    EXPECT_EQ(lines[5]["render"], "00:00:14.000  N1CALL    DATA\n" + std::string(28, ' ') +
                                      "\"Good evening N2CALL, this is a demo of the observer.\"");
    EXPECT_EQ(lines[5]["offset"], 0);
    EXPECT_EQ(lines[3]["render"], "");  // a CONTROL line
    // The caller's pattern frame: the offset counts both stations, its text is lossy, its transcript hex.
    EXPECT_EQ(lines[9]["offset"], 83);
    EXPECT_NE(lines[9]["text"].get<std::string>().find("\xef\xbf\xbd"), std::string::npos);
    EXPECT_EQ(lines[9]["render"].get<std::string>().substr(0, 56),
              "00:00:23.200  N1CALL    DATA\n" + std::string(28, ' ').substr(0, 27));
    EXPECT_NE(lines[9]["render"].get<std::string>().find("03 28 4d 72 97 bc"), std::string::npos);
    // "DATA (repeat)": a frame of 8 bytes, a line without offset or text.
    EXPECT_FALSE(lines[11].contains("offset"));
    EXPECT_EQ(of_type(ev, "frame", 1).at(7)["bytes"], 8);  // frame 12
}

TEST(ObsDemoScript, NoiseSessionBroadcastsAndSessionThree) {
    auto ev = obsdemo_script(0);
    EXPECT_EQ(ev.size(), 100u);
    EXPECT_EQ(of_type(ev, "close", 2).at(0).dump(),
              R"({"bursts":2,"caller":null,"closed_by":"silence","confirmed":false,"delivered":0,"end":54.0,)"
              R"("frames":0,"mode":null,"sid":2,"start":52.0,"type":"close"})");
    EXPECT_EQ(of_type(ev, "open", 2).at(0)["modes"], json({500, 2300, 2750}));
    EXPECT_TRUE(of_type(ev, "summary", 2).empty());
    auto kiss = of_type(ev, "kiss").at(0);
    EXPECT_EQ(kiss["render"],
              "00:00:57.500  BROADCAST N2CALL-7>APRS,WIDE1-1: !4903.50N/07201.75W-PHG2360 Demo  "
              "(L1, S/N 8.4 dB)");
    EXPECT_EQ(of_type(ev, "cq").at(0)["render"], "00:02:15.000  CQ N0CALL-5  (500 Hz, S/N 3.1 dB)");
    auto close3 = of_type(ev, "close", 3).at(0);
    EXPECT_EQ(close3["delivered"], 65);
    EXPECT_EQ(close3["frames"], 17);
    EXPECT_EQ(of_type(ev, "summary", 3).at(0)["summary"][2], "# data: N0CALL 65 B, N1CALL 111 B");
    // The file list: one quoted line, its inner carriage return written as \r.
    bool found = false;
    for (auto& l : of_type(ev, "line", 3))
        if (l["render"].get<std::string>().find("\"README.TXT   1204\\rLOG.TXT       388\"") != std::string::npos)
            found = true;
    EXPECT_TRUE(found);
    // The undecoded frame gives only its line; the rate hold a "frame ack" control.
    for (auto& f : of_type(ev, "frame", 3)) EXPECT_NE(f["end"], 118.2);
}

TEST(ObsDemoScript, LaterCyclesShiftNumbersTimesAndClocks) {
    auto c1 = obsdemo_script(1);
    EXPECT_EQ(of_type(c1, "open").at(0)["sid"], 4);
    EXPECT_EQ(of_type(c1, "open").at(2)["sid"], 6);
    EXPECT_EQ(of_type(c1, "kiss").at(0)["clock"], "00:03:27.500");
    EXPECT_EQ(c1.front().time, 153.8);
    auto c24 = obsdemo_script(24);
    EXPECT_EQ(of_type(c24, "line").at(0)["clock"], "01:00:03.000");
}

TEST(ObsDemoClock, Table) {
    struct Case {
        double t;
        const char* text;
    } cases[] = {{3.0, "00:00:03.000"},
                 {57.5 + 150, "00:03:27.500"},
                 {0.0005, "00:00:00.001"},
                 {NAN, "00:00:00.000"},
                 {3600 * 100.0, "100:00:00.000"}};
    for (const auto& c : cases) EXPECT_EQ(obsdemo_clock(c.t), c.text) << c.t;
}

TEST(ObsDemoSpectrum, RowsForNoiseBandsAndTones) {
    auto frames = obsdemo_frames();
    DemoRng rng(7);
    // The noise floor never passes -93.5 dB; a band stands at L = max(snr, 5) - 87
    // (give or take 2 dB) 60 Hz inside its edges.
    struct Case {
        double t;
        int lo, hi;            // the band's bins (none: lo > hi)
        int flat_lo, flat_hi;  // where it stands at its level
        double level;
    } cases[] = {
        {1.0, 1, 0, 1, 0, 0},                 // nothing on the air
        {15.0, 15, 113, 18, 110, 13.6 - 87},  // a psk frame of the 2300 Hz session
        {80.0, 54, 74, 56, 72, 5.2 - 87},     // a psk frame of the 500 Hz session
        {53.0, 1, 0, 1, 0, 0},                // the noise session holds no frame
        {4.8, 1, 0, 1, 0, 0},                 // at its end a frame is no longer on the air
    };
    for (const auto& c : cases) {
        auto row = obsdemo_spectrum(rng, frames, c.t);
        ASSERT_EQ(row.size(), 171u);
        for (int k = 0; k < 171; ++k) {
            EXPECT_EQ(std::round(row[k] * 10) / 10, row[k]);
            if (k == 146) continue;
            if (k >= c.flat_lo && k <= c.flat_hi) {
                EXPECT_GE(row[k], c.level - 2.05) << "t " << c.t << " bin " << k;
            } else if (k < c.lo || k > c.hi) {
                EXPECT_LE(row[k], -93.5) << "t " << c.t << " bin " << k;
            }
        }
        EXPECT_GE(row[146], -75.0);
    }
    // Tones: an fsk frame of session 1 lights two of the eleven positions.
    auto row = obsdemo_spectrum(rng, frames, 3.5);
    int lit = 0;
    for (int b : {19, 28, 37, 46, 55, 64, 73, 82, 91, 100, 109}) lit += row[b] > -80;
    EXPECT_EQ(lit, 2);
}

TEST(ObsDemoFeed, SpectrumThenProgressAndStopsWhenAsked) {
    std::mutex mu;
    std::vector<json> got;
    std::atomic<bool> stop{false};
    std::thread feed([&] {
        obsdemo_feed(
            [&](json m) {
                std::lock_guard lock(mu);
                got.push_back(std::move(m));
                return true;
            },
            stop);
    });
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        {
            std::lock_guard lock(mu);
            if (std::count_if(got.begin(), got.end(), [](auto& m) { return m["type"] == "progress"; }) >= 2) break;
        }
        ASSERT_LT(std::chrono::steady_clock::now(), until);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    stop = true;
    feed.join();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0]["type"], "spectrum");
    EXPECT_EQ(got[0]["t"], 0.1);
    double t = 0;
    for (auto& m : got) {
        if (m["type"] == "spectrum") {
            EXPECT_GT(m["t"].get<double>(), t);  // every step once, in order
            t = m["t"];
            EXPECT_EQ(m["peak_db"], -3.0);
            EXPECT_GE(m["rms_db"].get<double>(), -39.0);
            EXPECT_LT(m["rms_db"].get<double>(), -37.0);
        } else if (m["type"] == "progress") {
            EXPECT_LE(m["lag"].get<double>() + m["decode_lag"].get<double>(), 1.95);
            EXPECT_EQ(m["done"], false);
        }
    }
    // A feed stopped before its first pass sends nothing; a failed send ends it.
    std::atomic<bool> stopped{true};
    int sent = 0;
    obsdemo_feed([&](const json&) { return ++sent, true; }, stopped);
    EXPECT_EQ(sent, 0);
    std::atomic<bool> never{false};
    obsdemo_feed([&](const json&) { return false; }, never);  // returns at once
}

}  // namespace
}  // namespace corvane::host
