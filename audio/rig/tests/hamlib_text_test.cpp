/*
 * Checks the small functions that turn Hamlib's numbers into text for people: frequencies,
 * offsets, VFO masks and model numbers, plus the choice of a mode name from a radio's list. They
 * are called directly, without opening a radio.
 */
#include "corvane/audio/rig/hamlib_text.hpp"

#include <gtest/gtest.h>
#include <hamlib/rig.h>

#include <cmath>

namespace corvane::audio {
namespace {

// Hertz are rounded first and then grouped, so 999.5 becomes 1000 and shows as 0.001.000. Negative
// values and NaN give zero; 1e30 stops at the largest unsigned 64-bit integer.
TEST(FormatMhz, RoundsAndClamps) {
    struct Case {
        double hz;
        const char* text;
    } cases[] = {
        {7074000, "7.074.000 MHz"},      {14105000, "14.105.000 MHz"},     {999.5, "0.001.000 MHz"},
        {-5, "0.000.000 MHz"},           {145000000.4, "145.000.000 MHz"}, {1e30, "18446744073709.551.615 MHz"},
        {std::nan(""), "0.000.000 MHz"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_mhz(c.hz), c.text) << c.hz;
}

// Halves round away from zero: -1.5 gives -2. What rounds to zero, such as -0.4, gives no text at
// all.
TEST(OffsetText, SignedWholeHertzOrNothing) {
    struct Case {
        double hz;
        const char* text;
    } cases[] = {{0, ""},
                 {-0.4, ""},
                 {0.4, ""},
                 {120, " (offset +120 Hz)"},
                 {-50, " (offset -50 Hz)"},
                 {0.5, " (offset +1 Hz)"},
                 {-1.5, " (offset -2 Hz)"}};
    for (const auto& c : cases) EXPECT_EQ(offset_text(c.hz), c.text) << c.hz;
}

// The value is a bit mask, so the order of the checks decides when several bits are set; a mask
// without a name is printed in hexadecimal.
TEST(VfoName, ByTable) {
    struct Case {
        std::uint32_t vfo;
        const char* name;
    } cases[] = {
        {RIG_VFO_A, "A"},
        {RIG_VFO_B, "B"},
        {RIG_VFO_SUB, "Sub"},
        {RIG_VFO_MAIN, "Main"},
        {RIG_VFO_CURR, "current"},
        {RIG_VFO_MAIN_A, "Main A"},
        {RIG_VFO_MAIN_B | RIG_VFO_MAIN_A, "Main A"},  // Main A is tested first
        {RIG_VFO_SUB_B | RIG_VFO_A, "Sub B"},
        {RIG_VFO_SUB_A, "Sub A"},
        {RIG_VFO_C, "0x4"},
        {0, "0x0"},
    };
    for (const auto& c : cases) EXPECT_EQ(vfo_name(c.vfo), c.name) << c.vfo;
}

TEST(ModelTitle, MakerAndNameOrTheNumber) {
    EXPECT_EQ(model_title(1), "Hamlib Dummy");
    EXPECT_EQ(model_title(3073), "Icom IC-7300");
    EXPECT_EQ(model_title(999999), "model 999999");
}

// With neither mode in the list, the first choice is returned anyway.
TEST(PickMode, FirstSecondOrFirst) {
    using V = std::vector<std::string>;
    EXPECT_EQ(pick_mode(V{"USB", "PKTUSB"}, "PKTUSB", "USB"), "PKTUSB");
    EXPECT_EQ(pick_mode(V{"LSB", "USB"}, "PKTUSB", "USB"), "USB");
    EXPECT_EQ(pick_mode(V{"AM"}, "PKTUSB", "USB"), "PKTUSB");
    EXPECT_EQ(pick_mode(V{"pktusb", "usb"}, "PKTUSB", "USB"), "PKTUSB");  // exact comparison
}

}  // namespace
}  // namespace corvane::audio
