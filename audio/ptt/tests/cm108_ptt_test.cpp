// HID listing, the choice of the card, and the GPIO reports of a CM108 card.
#include "corvane/audio/ptt/cm108_ptt.hpp"

#include <gtest/gtest.h>

#include "fake_hid.hpp"

namespace corvane::audio {
namespace {

using testing::FakeHid;
using testing::HidLog;
using Report = std::vector<std::uint8_t>;

const HidDeviceEntry kKeyboard{"/dev/hidraw0", 0x046d, 0xc31c, "USB Keyboard", false};
// This card and the next share the id 0d8c:0012 and differ just in path, which makes that id
// ambiguous when both are present. The cm108 flag starts out false and is for the listing to fill
// in.
const HidDeviceEntry kCard{"/dev/hidraw1", 0x0d8c, 0x0012, "USB Audio Device", false};
const HidDeviceEntry kCard2{"/dev/hidraw2", 0x0d8c, 0x0012, "USB Audio Device", false};
const HidDeviceEntry kAioc{"/dev/hidraw3", 0x1209, 0x7388, "All-In-One-Cable", false};

HidDeviceEntry as_cm108(HidDeviceEntry e) {
    e.cm108 = true;
    return e;
}

// The pin number counts from 1 and becomes the bit 1 << (gpio - 1): GPIO 3 gives 0x04, GPIO 8
// gives 0x80. That bit stands in the fourth byte keyed or released, and in the third just when
// keyed, so a release still names its pin.
TEST(Cm108, GpioReports) {
    EXPECT_EQ(cm108_report(3, true), (Report{0, 0, 0x04, 0x04, 0}));
    EXPECT_EQ(cm108_report(3, false), (Report{0, 0, 0x00, 0x04, 0}));
    EXPECT_EQ(cm108_report(1, true), (Report{0, 0, 0x01, 0x01, 0}));
    EXPECT_EQ(cm108_report(8, true), (Report{0, 0, 0x80, 0x80, 0}));
}

TEST(Cm108, Family) {
    struct Case {
        std::uint16_t vid, pid;
        bool cm108;
    };
    // Tried close to the limits: 0d8c:000f belongs and 0d8c:0010 does not, though 0d8c:0012 does
    // again. The last row puts that same product id under another vendor, so a match on the
    // product id alone would fail here.
    const Case cases[] = {{0x0d8c, 0x0008, true},  {0x0d8c, 0x000f, true},  {0x0d8c, 0x0010, false},
                          {0x0d8c, 0x0012, true},  {0x0d8c, 0x013c, true},  {0x0d8c, 0x013b, false},
                          {0x0c76, 0x160b, true},  {0x0c76, 0x1606, false}, {0x1209, 0x7388, true},
                          {0x1209, 0x7389, false}, {0x046d, 0x0012, false}};
    for (const auto& c : cases) EXPECT_EQ(is_cm108_family(c.vid, c.pid), c.cm108) << usb_id_text(c.vid, c.pid);
}

TEST(HidList, CardsComeFirstEachPathOnceAndTheJsonKeepsItsOrder) {
    // The keyboard comes twice with the same path, around a card. One entry of it must remain,
    // behind both cards, which keep the order they came in.
    FakeHid hid({kKeyboard, kCard, kKeyboard, kAioc}, std::make_shared<HidLog>());
    auto list = list_hid_devices(hid);
    EXPECT_EQ(list, (std::vector<HidDeviceEntry>{as_cm108(kCard), as_cm108(kAioc), kKeyboard}));
    // The ids are written in decimal: 0x0d8c is 3468 and 0x0012 is 18. Comparing the dumped text
    // makes a changed field order fail.
    EXPECT_EQ(hid_device_json(list[0]).dump(),
              R"({"path":"/dev/hidraw1","vid":3468,"pid":18,"name":"USB Audio Device","cm108":true})");
}

TEST(HidList, FindsTheCardASettingNames) {
    struct Case {
        std::vector<HidDeviceEntry> devices;
        Cm108Setting setting;
        bool ok;
        std::string text;  // the path, or the error
    };
    // Cm108Any takes the first of several cards, but a USB id that fits two is an error listing
    // both paths. When no card is found, the message tells whether other HID devices were seen.
    const Case cases[] = {
        {{kKeyboard, kCard, kCard2}, Cm108Any{}, true, "/dev/hidraw1"},
        {{},
         Cm108Any{},
         false,
         "no CM108/CM119 USB sound card found (no HID devices visible); name one with ptt.cm108_device"},
        {{kKeyboard},
         Cm108Any{},
         false,
         "no CM108/CM119 USB sound card found (HID devices seen: /dev/hidraw0 046d:c31c); name one with "
         "ptt.cm108_device"},
        {{kKeyboard, kAioc}, Cm108UsbId{0x1209, 0x7388}, true, "/dev/hidraw3"},
        {{kKeyboard}, Cm108UsbId{0x0d8c, 0x0012}, false, "no HID device has USB id 0d8c:0012"},
        {{kCard, kCard2},
         Cm108UsbId{0x0d8c, 0x0012},
         false,
         "USB id 0d8c:0012 matches /dev/hidraw1, /dev/hidraw2; name one by its path in ptt.cm108_device"},
    };
    for (const auto& c : cases) {
        FakeHid hid(c.devices, std::make_shared<HidLog>());
        auto r = find_cm108_card(c.setting, list_hid_devices(hid));
        // Has to be fatal: the next check picks value or error by c.ok, which is valid just while
        // r.ok() agrees with it.
        ASSERT_EQ(r.ok(), c.ok) << c.text;
        EXPECT_EQ(c.ok ? *r : r.error(), c.text);
    }
}

TEST(Cm108Ptt, OpensReleasedKeysAndReleasesOnDrop) {
    auto log = std::make_shared<HidLog>();
    FakeHid hid({kKeyboard, kCard}, log);
    auto ptt = Cm108Ptt::open("", 3, 0.05, 0.02, hid);
    ASSERT_TRUE(ptt.ok()) << ptt.error();
    auto& p = **ptt;
    EXPECT_EQ(p.label(), "/dev/hidraw1");
    EXPECT_EQ(p.describe(), "CM108 GPIO3 on /dev/hidraw1 (lead 0.050 s, tail 0.020 s)");
    ASSERT_TRUE(p.key(true).ok());
    // Status sends nothing while keyed, since its off report would end the transmission. Once
    // released it sends that report to learn whether the device takes it.
    EXPECT_EQ(*p.status(), "/dev/hidraw1: GPIO3 keyed now (not touched)");
    ASSERT_TRUE(p.key(false).ok());
    EXPECT_EQ(*p.status(), "/dev/hidraw1: GPIO3 released (the device took the report)");
    // Destroys the Cm108Ptt, so p dangles from here on. The test's own share of the log lets the
    // last report and the close still be checked.
    ptt->reset();
    const Report off{0, 0, 0, 4, 0}, on{0, 0, 4, 4, 0};
    std::vector<Report> reports;
    for (const auto& w : log->writes) reports.push_back(w.second);
    // opening, key, (status keyed writes nothing), release, status, drop
    EXPECT_EQ(reports, (std::vector<Report>{off, on, off, off, off}));
    EXPECT_EQ(log->closed, (std::vector<std::string>{"/dev/hidraw1"}));
}

TEST(Cm108Ptt, OpeningErrors) {
    struct Case {
        std::string device;
        std::uint8_t gpio;
        std::string error;
        bool touches_devices;
    };
    // The last row passes its length because the literal would otherwise end at the NUL: 8
    // characters before it, the NUL itself and 4 after it make 13.
    const Case cases[] = {
        {"", 9, "GPIO 9 (1-8)", false},
        {"", 0, "GPIO 0 (1-8)", false},
        {"d8c:12", 3, "\"d8c:12\": a USB id is VID:PID, 4 hex digits each (e.g. 0d8c:0012)", false},
        {"0c76:1605", 3, "no HID device has USB id 0c76:1605", true},
        {"usb:0d8c:0012", 3, "USB devices by usb:VVVV:PPPP are not reachable on this platform", false},
        {"usb:0d8c:0012#x", 3, "usb:0d8c:0012#x: the port after # is a number", false},
        {"/dev/hidraw7", 3, "/dev/hidraw7: Failed to open a device with path '/dev/hidraw7': No such file or directory",
         true},
        {std::string("/dev/hid\0raw1", 13), 3, "device path holds a NUL", false},
    };
    for (const auto& c : cases) {
        auto log = std::make_shared<HidLog>();
        FakeHid hid({kCard}, log);
        auto r = Cm108Ptt::open(c.device, c.gpio, 0, 0, hid);
        ASSERT_FALSE(r.ok()) << c.device;
        EXPECT_EQ(r.error(), c.error);
        EXPECT_TRUE(log->opened.empty()) << c.device;
    }
}

TEST(Cm108Ptt, ACardThatRefusesTheFirstReportIsClosedAndTheOpeningFails) {
    auto log = std::make_shared<HidLog>();
    // The first write is the release sent by the opening. When it is refused, the handle is
    // already open, so the failing open must also close it.
    log->refuse_writes_after = 0;
    FakeHid hid({kCard}, log);
    auto r = Cm108Ptt::open("0d8c:0012", 3, 0, 0, hid);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "HID report: Broken pipe");
    EXPECT_EQ(log->closed, (std::vector<std::string>{"/dev/hidraw1"}));
}

TEST(Cm108Ptt, ARefusedKeyLeavesItReleased) {
    auto log = std::make_shared<HidLog>();
    log->refuse_writes_after = 1;  // the opening's release goes through, then nothing
    FakeHid hid({kCard}, log);
    auto ptt = Cm108Ptt::open("/dev/hidraw1", 2, 0, 0, hid);
    ASSERT_TRUE(ptt.ok());
    // The key report is the second write and the first one refused. As the device took no keying
    // report, keyed() must stay false.
    auto r = (*ptt)->key(true);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "HID report: Broken pipe");
    EXPECT_FALSE((*ptt)->keyed());
}

TEST(HidList, TheSystemListNeverFails) {
    // Whatever this machine has (a build machine has no HID devices): the
    // call answers, and every entry's cm108 flag follows its ids.
    for (const auto& e : list_hid_devices()) EXPECT_EQ(e.cm108, is_cm108_family(e.vid, e.pid)) << e.path;
}

}  // namespace
}  // namespace corvane::audio
