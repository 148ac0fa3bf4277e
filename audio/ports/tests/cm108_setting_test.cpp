/*
 * Checks the parsing of the CM108 setting and the pin range with tables of input and expected
 * result. Accepted settings are compared as whole variants, so the chosen form counts as well as
 * its value; refused ones are compared by their exact error text.
 */
#include "corvane/audio/ports/cm108_setting.hpp"

#include <gtest/gtest.h>

namespace corvane::audio {
namespace {

TEST(ParseCm108Device, Settings) {
    // An empty half, as in :0012 and 0d8c:, is no hex number, so those come out as paths and not
    // as malformed ids.
    struct Case {
        const char* text;
        Cm108Setting want;
    } cases[] = {
        {"", Cm108Any{}},
        {" \t ", Cm108Any{}},
        {"0d8c:0012", Cm108UsbId{0x0d8c, 0x0012}},
        {"0D8C:0012", Cm108UsbId{0x0d8c, 0x0012}},
        {"  0c76:160B\n", Cm108UsbId{0x0c76, 0x160b}},
        {"ffff:0000", Cm108UsbId{0xffff, 0x0000}},
        // "u" is no hexadecimal digit, so a usb: address is a path
        {"usb:0d8c:0012", Cm108Path{"usb:0d8c:0012"}},
        {"/dev/hidraw0", Cm108Path{"/dev/hidraw0"}},
        {" /dev/hidraw3 ", Cm108Path{"/dev/hidraw3"}},
        {"\\\\?\\hid#vid_0d8c&pid_0012#7&1a2b&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}",
         Cm108Path{"\\\\?\\hid#vid_0d8c&pid_0012#7&1a2b&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}"}},
        {":0012", Cm108Path{":0012"}},
        {"0d8c:", Cm108Path{"0d8c:"}},
        {"0d8c", Cm108Path{"0d8c"}},
        {"0d8g:0012", Cm108Path{"0d8g:0012"}},
        {"0d8c:0012:1", Cm108Path{"0d8c:0012:1"}},  // a colon after the first is not a hex digit
        {"0d8c: 0012", Cm108Path{"0d8c: 0012"}},
    };
    for (const auto& c : cases) {
        auto r = parse_cm108_device(c.text);
        ASSERT_TRUE(r.ok()) << c.text << ": " << r.error();
        EXPECT_EQ(*r, c.want) << c.text;
    }
}

// Hex digits on both sides of the colon settle that the text is an id, so a wrong length is an
// error and not a path. The 0d8c:00123 case shows that the message quotes the trimmed text.
TEST(ParseCm108Device, MalformedUsbId) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"d8c:12", "\"d8c:12\": a USB id is VID:PID, 4 hex digits each (e.g. 0d8c:0012)"},
        {" 0d8c:00123 ", "\"0d8c:00123\": a USB id is VID:PID, 4 hex digits each (e.g. 0d8c:0012)"},
        {"00d8c:0012", "\"00d8c:0012\": a USB id is VID:PID, 4 hex digits each (e.g. 0d8c:0012)"},
        {"1:2", "\"1:2\": a USB id is VID:PID, 4 hex digits each (e.g. 0d8c:0012)"},
    };
    for (const auto& c : cases) {
        auto r = parse_cm108_device(c.text);
        ASSERT_FALSE(r.ok()) << c.text;
        EXPECT_EQ(r.error(), c.error);
    }
}

TEST(ParseUsbId, FourHexDigits) {
    EXPECT_EQ(parse_usb_id("0d8c"), 0x0d8c);
    EXPECT_EQ(parse_usb_id("ABCD"), 0xabcd);
    EXPECT_EQ(parse_usb_id("aBcD"), 0xabcd);
    // The last three have four characters, so only the digit check can refuse them; strtoul would
    // accept a sign, a blank or 0x.
    for (const char* bad : {"", "d8c", "00d8c", "0d8g", "+d8c", " d8c", "0x12"})
        EXPECT_FALSE(parse_usb_id(bad).has_value()) << bad;
}

TEST(CheckCm108Gpio, OneToEight) {
    for (int gpio = 1; gpio <= 8; ++gpio) EXPECT_TRUE(check_cm108_gpio(static_cast<std::uint8_t>(gpio)).ok());
    // Values just outside both ends and the largest the type holds. The number must print as
    // digits, though std::uint8_t is a character type.
    struct Case {
        std::uint8_t gpio;
        const char* error;
    } cases[] = {{0, "GPIO 0 (1-8)"}, {9, "GPIO 9 (1-8)"}, {255, "GPIO 255 (1-8)"}};
    for (const auto& c : cases) EXPECT_EQ(check_cm108_gpio(c.gpio).error(), c.error);
}

}  // namespace
}  // namespace corvane::audio
