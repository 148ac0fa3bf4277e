/*
 * Checks the range test for radio frequencies, 10 kHz to 10 GHz with both limits allowed, and the
 * exact refusal text, which repeats the rejected number.
 */
#include "corvane/audio/rig/rig_frequency.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvane::audio {
namespace {

TEST(CheckRadioFrequency, BothEndsIncluded) {
    for (double hz : {10000.0, 7074000.0, 145000000.0, 10000000000.0})
        EXPECT_TRUE(check_radio_frequency(hz).ok()) << hz;
}

// Values print with the fewest digits that identify the double: the literal ending in 5807 is
// stored as 2 to the power 63 and shows as 9223372036854776000. NaN needs its own row, since it
// compares false with both limits.
TEST(CheckRadioFrequency, RefusedWithShortestForm) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double hz;
        const char* text;
    } cases[] = {
        {9999.5, "9999.5 Hz is not a radio frequency (10 kHz to 10 GHz)"},
        {5000.0, "5000 Hz is not a radio frequency (10 kHz to 10 GHz)"},
        {1e10 + 1, "10000000001 Hz is not a radio frequency (10 kHz to 10 GHz)"},
        {0.0, "0 Hz is not a radio frequency (10 kHz to 10 GHz)"},
        {-600.0, "-600 Hz is not a radio frequency (10 kHz to 10 GHz)"},
        {std::nan(""), "NaN Hz is not a radio frequency (10 kHz to 10 GHz)"},
        {inf, "inf Hz is not a radio frequency (10 kHz to 10 GHz)"},
        {9223372036854775807.0, "9223372036854776000 Hz is not a radio frequency (10 kHz to 10 GHz)"},
    };
    for (const auto& c : cases) {
        auto r = check_radio_frequency(c.hz);
        ASSERT_FALSE(r.ok()) << c.text;
        EXPECT_EQ(r.error(), c.text);
    }
}

}  // namespace
}  // namespace corvane::audio
