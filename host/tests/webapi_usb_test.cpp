// The (tr)uSDX, USB and device-list bodies: labels and candidates by table,
// the tests against a radio on a pty, and the device list with a Digirig
// over a stand-in audio host and a fixed USB tree.
#include <gtest/gtest.h>

#include "corvane/host/webapi_usb.hpp"
#include "fake_host.hpp"
#include "fake_trusdx.hpp"

namespace corvane::host::webapi {
namespace {

using audio::testing::FakeTrusdx;
using audio::testing::PtyPair;

TEST(UsbPermissionLabel, Parts) {
    EXPECT_EQ(usb_permission_label("COM5", "USB Serial", true), "COM5 \u2014 USB Serial");
    EXPECT_EQ(usb_permission_label("COM5", "", true), "COM5");
    // An empty description drops its own dash but not the permission note, so the parts are joined
    // independently.
    EXPECT_EQ(usb_permission_label("usb:1a86:7523", "", false), "usb:1a86:7523 \u2014 needs permission, tap to allow");
}

TEST(ListTrusdx, CandidatesMatchedToUsbDevices) {
    audio::UsbDevice ch340;
    ch340.vid = 0x1a86;
    ch340.pid = 0x7523;
    ch340.serial = "A1";
    ch340.path = "/dev/bus/usb/001/004";
    // This flag decides "allowed" for the matched candidate. COM5 below carries the "not yet
    // allowed" text twice but matches no device, so it counts as allowed, and both copies are cut
    // from its description.
    ch340.permission = false;
    auto got = list_trusdx({{"usb:1a86:7523/A1", "USB 1a86:7523 (CH34x) [not yet allowed]"},
                            {"COM5", "USB Serial [not yet allowed] [not yet allowed]"},
                            {"COM6", ""}},
                           {ch340});
    ASSERT_EQ(got.size(), 3u);
    // The raw string needs the j delimiter because the description ends in a bracket followed by a
    // quote, which would close a plain one.
    EXPECT_EQ(audio::trusdx_candidate_json(got[0]).dump(),
              R"j({"name":"usb:1a86:7523/A1","desc":"USB 1a86:7523 (CH34x)","allowed":false,)j"
              R"j("usb_path":"/dev/bus/usb/001/004",)j"
              R"j("label":"usb:1a86:7523/A1 — USB 1a86:7523 (CH34x) — needs permission, tap to allow"})j");
    EXPECT_EQ(audio::trusdx_candidate_json(got[1]).dump(),
              R"({"name":"COM5","desc":"USB Serial","allowed":true,"usb_path":"","label":"COM5 — USB Serial"})");
    EXPECT_EQ(got[2].label, "COM6");
}

// Having no USB facility is a success with an empty list, not an error.
TEST(UsbDevices, NoFacilityNoDevices) { EXPECT_EQ(usb_devices().value(), R"({"generation":0,"devices":[]})"); }

TEST(TestTrusdx, TrimmedPortCheckedOrKeyed) {
    // Blanks alone count as no port, and both the keying and the checking call refuse before
    // opening anything.
    EXPECT_EQ(test_trusdx(" \t ", true).error(), "no serial port chosen");
    EXPECT_EQ(test_trusdx("", false).error(), "no serial port chosen");
    PtyPair pty;
    // The radio is declared after the pty it uses, so it is destroyed first. It serves both calls
    // below, so the check has to leave the port usable for the keying.
    FakeTrusdx radio(pty, FakeTrusdx::standard);
    // The answer starts with the bare path, which shows that the blanks were trimmed before the
    // port was opened and named.
    EXPECT_EQ(test_trusdx("  " + pty.path + " ", false).value(),
              pty.path + ": the (tr)uSDX answered: ID 020, VFO A 7.074000 MHz, mode USB");
    EXPECT_EQ(test_trusdx(pty.path + "\n", true).value(),
              pty.path + ": keyed by CAT (TX0) for 1 s with silence, then RX");
    EXPECT_EQ(test_trusdx("usb:1a86:7523", false).error(),
              "USB devices by usb:VVVV:PPPP are not reachable on this platform");
}

TEST(ListDevices, SoundCardsThenDigirigs) {
    audio::testing::FakeHost host;
    host.add({"sysdefault:CARD=Device", audio::Direction::Input, {}, {}});
    host.add({"Mic", audio::Direction::Input, {}, {}});
    host.add({"sysdefault:CARD=Device", audio::Direction::Output, {}, {}});
    // Both nodes share the parent "1-1", which ties the sound chip and the serial bridge into one
    // Digirig and becomes its location. The card id "Device" leads to the ALSA name
    // "sysdefault:CARD=Device", and the second node supplies /dev/ttyUSB0.
    auto tree = [] {
        return std::vector<audio::UsbNode>{
            {"1-1", "1-1.1", "USB Audio Device", 0x0d8c, 0x0012, {"Device", "1"}, {}},
            {"1-1", "1-1.2", "CP2102N", 0x10c4, 0xea60, {}, {"/dev/ttyUSB0"}},
        };
    };
    const std::string digirig =
        R"({"kind":"digirig","name":"Digirig 1","digirig":{"n":1,"backend":"alsa","input":"sysdefault:CARD=Device",)"
        R"("output":"sysdefault:CARD=Device","serial_port":"/dev/ttyUSB0","cm108_device":"0d8c:0012",)"
        R"("sound_card":"0d8c:0012 USB Audio Device","serial":"10c4:ea60 CP2102N","location":"1-1"}})";
    // Entries are compared as JSON text, so a failure prints readable lines and the order of the
    // list counts too.
    auto dump = [](const std::vector<audio::DeviceEntry>& list) {
        std::vector<std::string> out;
        out.reserve(list.size());
        for (const auto& e : list) out.push_back(audio::device_entry_json(e).dump());
        return out;
    };
    EXPECT_EQ(dump(list_devices("alsa", host, tree)),
              (std::vector<std::string>{R"({"kind":"source","name":"sysdefault:CARD=Device"})",
                                        R"({"kind":"source","name":"Mic"})",
                                        R"({"kind":"sink","name":"sysdefault:CARD=Device"})", digirig}));
    // Asking for another backend drops the sound cards but keeps the Digirig, which still names
    // alsa as its own backend.
    EXPECT_EQ(dump(list_devices("pulse", host, tree)), std::vector<std::string>{digirig});
    // Backend names are case-sensitive: "ALSA" lists no sound cards, and with an empty tree
    // nothing is left.
    EXPECT_EQ(dump(list_devices("ALSA", host, [] { return std::vector<audio::UsbNode>{}; })),
              std::vector<std::string>{});
}

}  // namespace
}  // namespace corvane::host::webapi
