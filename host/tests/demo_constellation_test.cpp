/*
 * Checks the demo's constellation pictures from the bottom up: raw noisy points first, then the
 * JSON text that carries received and ideal points, then the level data behind it. The JSON tests
 * share spread(), which turns a whole picture into one distance, so a bound on it checks the noise
 * without naming single points. The point tests start the generator at seed 7, which makes their
 * exact values and order repeatable.
 */
#include "corvane/host/demo_constellation.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "corvane/host/demo_tables.hpp"
#include "corvane/modem_dsp/tables.hpp"
#include "demo_fixture.hpp"

namespace corvane::host {
namespace {

using nlohmann::json;
using testing::Clocked;

TEST(DemoConstellation, FskEyeSweepsXAndClustersY) {
    DemoRng rng(7);
    auto pts = demo_noisy_points(rng, 0, 300, 0.01);
    ASSERT_EQ(pts.size(), 300u);
    // The 300 real parts step evenly from -1 to 1 and are rounded to three decimals: -1 + 2/299 =
    // -0.99331 gives -0.993, and -1 + 4/299 = -0.98662 gives -0.987.
    EXPECT_EQ(pts[0].real(), -1);
    EXPECT_EQ(pts[1].real(), -0.993);
    EXPECT_EQ(pts[2].real(), -0.987);
    EXPECT_EQ(pts[299].real(), 1);
    int up = 0;
    for (const auto& p : pts) {
        ASSERT_NEAR(std::fabs(p.imag()), 0.73, 0.06);
        up += p.imag() > 0;
    }
    EXPECT_GT(up, 100);
    EXPECT_LT(up, 200);
}

TEST(DemoConstellation, PskPointsAndTheirScatteredOrder) {
    auto ideal = demo_psk_points(4, 0, 4);
    ASSERT_EQ(ideal.size(), 4u);
    EXPECT_NEAR(ideal[1].real(), 0, 1e-12);
    EXPECT_NEAR(ideal[1].imag(), 1, 1e-12);
    EXPECT_NEAR(ideal[2].real(), -1, 1e-12);
    DemoRng rng(7);
    auto pts = demo_scatter(rng, ideal, 8, 1e-6);
    // Each run of four visits the four ideal points once, the second run starting at another
    // point. Noise of 1e-6 vanishes in the rounding to three decimals, so the order can be read
    // off exactly.
    const int order[8] = {0, 3, 2, 1, 1, 0, 3, 2};
    for (int i = 0; i < 8; ++i) {
        EXPECT_NEAR(pts[i].real(), std::round(ideal[order[i]].real() * 1000) / 1000, 1e-9) << i;
        EXPECT_NEAR(pts[i].imag(), std::round(ideal[order[i]].imag() * 1000) / 1000, 1e-9) << i;
    }
}

// An empty point list gives 0, which would pass an upper bound, so the tests with such a bound
// check the point count first. Both keys must exist, since the const operator[] does not add a
// missing one.
double spread(const json& m) {
    // Largest distance of a received point from the nearest ideal point.
    double worst = 0;
    for (const auto& p : m["points"]) {
        double best = 1e9;
        for (const auto& q : m["ideal"])
            best = std::min(
                best, std::hypot(p[0].get<double>() - q[0].get<double>(), p[1].get<double>() - q[1].get<double>()));
        worst = std::max(worst, best);
    }
    return worst;
}

TEST(DemoConstellation, FmWideLevel13) {
    Clocked k(DemoMode::FmWide);
    auto text = demo_fm_constellation(k.state, 40, 13, 5.0);
    ASSERT_TRUE(text);
    json m = json::parse(*text);
    EXPECT_EQ(m["bits"], 8);
    EXPECT_EQ(m["family"], "OFDM");
    EXPECT_EQ(m["level"], 13);
    EXPECT_EQ(m["ideal"].size(), 256u);
    EXPECT_EQ(m["points"].size(), 400u);
    EXPECT_EQ(m["type"], "constellation");
    EXPECT_LT(spread(m), 0.05);
    Clocked hf(DemoMode::Hf);
    EXPECT_FALSE(demo_fm_constellation(hf.state, 40, 13, 5.0));
}

TEST(DemoConstellation, HfLevelsFromTheTables) {
    Clocked k(DemoMode::Hf);
    EXPECT_FALSE(demo_hf_constellation(k.state, 10, 1000, 3, 1.0));  // no such bandwidth
    for (uint32_t level = 1; level <= 17; ++level) {
        auto lv = demo_hf_level(2300, level);
        ASSERT_TRUE(lv) << level;
        auto text = demo_hf_constellation(k.state, 30, 2300, level, 1.0);
        ASSERT_TRUE(text) << level;
        json m = json::parse(*text);
        EXPECT_EQ(m["points"].size(), 300u);
        EXPECT_EQ(m["level"], level);
        EXPECT_EQ(m["bits"], lv->bits_per_symbol);
        const char* fam = lv->family == 0 ? "FSK" : lv->family == 1 ? "PSK" : "OFDM";
        EXPECT_EQ(m["family"], fam);
        // FSK points sweep x from -1 to 1 while the ideal list holds only the ends, so points near
        // x = 0 lie about 1 away from the nearest one and spread() says nothing useful here.
        if (lv->family == 0) {
            EXPECT_EQ(m["ideal"], json::parse("[[-1,0.73],[1,0.73],[-1,-0.73],[1,-0.73]]"));
        } else {
            // A level that lists no points of its own is expected to show 2 to the power of its
            // bits per symbol.
            EXPECT_EQ(m["ideal"].size(), lv->points.empty() ? (size_t{1} << lv->bits_per_symbol) : lv->points.size());
            EXPECT_LT(spread(m), 0.06) << level;  // 30 dB keeps the cloud tight
        }
    }
    // At -10 dB the cloud covers the picture.
    auto noisy = json::parse(*demo_hf_constellation(k.state, -10, 2300, 6, 1.0));
    EXPECT_GT(spread(noisy), 0.8);
}

// The demo reads its levels without building the modem's tables; what it reads
// is what the modem's own mode entry says of each level.
TEST(DemoConstellation, HfLevelsAgreeWithTheModeEntry) {
    for (uint32_t bw : {500u, 2300u, 2750u}) {
        auto entry = modem_dsp::mode_entry(std::to_string(bw), modem_dsp::TableSet::generated);
        ASSERT_TRUE(entry.ok()) << bw;
        for (uint32_t level = 1; level <= 17; ++level) {
            const modem_dsp::LevelEntry* want = (*entry)->level(level);
            ASSERT_NE(want, nullptr);
            auto lv = demo_hf_level(bw, level);
            ASSERT_TRUE(lv) << bw << " " << level;
            EXPECT_EQ(lv->family, static_cast<uint8_t>(want->family)) << bw << " " << level;
            EXPECT_EQ(lv->bits_per_symbol, want->bits_per_symbol) << bw << " " << level;
            EXPECT_EQ(lv->points, want->points) << bw << " " << level;
        }
        // Levels run from 1 to 17; the numbers on both sides of that range give an empty result,
        // as does an unknown bandwidth.
        EXPECT_FALSE(demo_hf_level(bw, 0));
        EXPECT_FALSE(demo_hf_level(bw, 18));
    }
    EXPECT_FALSE(demo_hf_level(1000, 3));
}

}  // namespace
}  // namespace corvane::host
