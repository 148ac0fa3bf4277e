// The (tr)uSDX, USB and device-list commands from outside, through the
// headless command runner. The device lists run with umockdev's preload over
// a made-up tree (the machine's own devices are never seen); the (tr)uSDX
// tests talk to a small radio on a pty.
#include <gtest/gtest.h>
#include <umockdev.h>

#include <cstdlib>

#include "fake_trusdx.hpp"
#include "mock_device_tree.hpp"
#include "proc_fixture.hpp"

namespace corvane::gui {
namespace {

using testing::CmdRunner;

class MadeUpTree : public audio::testing::MockDeviceTree {
protected:
    // The test bed sets UMOCKDEV_DIR, which the child inherits with the preload.
    static std::vector<std::string> preload() { return {"LD_PRELOAD=libumockdev-preload.so.0"}; }
};

TEST_F(MadeUpTree, ListsAndRefusals) {
    // A Digirig whose sound card has no names in the (empty) audio list, so
    // it pairs to nothing; its serial port is a (tr)uSDX candidate.
    auto hub = add("usb", "1-1", "", {"idVendor", "1a40", "idProduct", "0101"}, {"DEVTYPE", "usb_device"});
    auto card = add("usb", "1-1.1", hub, {"idVendor", "0d8c", "idProduct", "0012"}, {"DEVTYPE", "usb_device"});
    add("sound", "card1", add("usb", "1-1.1:1.0", card, {}, {"DEVTYPE", "usb_interface"}), {"id", "Device"}, {});
    auto cp = add("usb", "1-1.2", hub, {"idVendor", "10c4", "idProduct", "ea60", "product", "CP2102N"},
                  {"DEVTYPE", "usb_device"});
    add("tty", "ttyUSB0", add("usb", "1-1.2:1.0", cp, {}, {"DEVTYPE", "usb_interface"}), {},
        {"DEVNAME", "/dev/ttyUSB0"});

    CmdRunner cmd(preload());
    int trusdx = cmd.send("list_trusdx", {{"ignored", 1}});
    int usb = cmd.send("usb_devices");
    EXPECT_EQ(cmd.raw_ok(trusdx), R"([{"name":"/dev/ttyUSB0","desc":"USB 10c4:ea60 CP2102N","allowed":true,)"
                                  R"("usb_path":"","label":"/dev/ttyUSB0 — USB 10c4:ea60 CP2102N"}])")
        << cmd.log();
    EXPECT_EQ(cmd.raw_ok(usb), R"({"generation":0,"devices":[]})");
    EXPECT_EQ(cmd.err("usb_allow", {{"path", "/dev/bus/usb/001/004"}}), "USB permissions are asked on Android only");
    EXPECT_EQ(cmd.err("test_trusdx", {{"port", " \t"}, {"key", true}}), "no serial port chosen");
    EXPECT_EQ(cmd.err("test_trusdx", {{"port", "usb:1a86:7523"}, {"key", false}}),
              "USB devices by usb:VVVV:PPPP are not reachable on this platform");
    EXPECT_EQ(cmd.err("test_trusdx", {{"port", "/dev/ttyUSB0"}}),
              "invalid args `key` for command `test_trusdx`: command test_trusdx missing required key key");
    EXPECT_EQ(cmd.finish(), 0);
}

// ALSA's enumeration opens more files than umockdev's preload can follow, so
// this one runs over the machine's own tree (read, never opened): with a back
// end other than the system's, only Digirigs can be listed, never a card.
TEST(DeviceListCommand, OtherBackEndsListNoSoundCards) {
    CmdRunner cmd;
    auto list = cmd.ok("list_devices", {{"backend", "nonesuch"}});
    ASSERT_TRUE(list.is_array()) << list.dump();
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i]["kind"], "digirig");
        EXPECT_EQ(list[i]["name"], "Digirig " + std::to_string(i + 1));
    }
    EXPECT_EQ(cmd.err("list_devices"),
              "invalid args `backend` for command `list_devices`: command list_devices missing required key backend");
    EXPECT_EQ(cmd.finish(), 0);
}

TEST(TrusdxCommand, ChecksAndKeysARadioOnAPty) {
    audio::testing::PtyPair pty;
    audio::testing::FakeTrusdx radio(pty, audio::testing::FakeTrusdx::standard);
    CmdRunner cmd;
    EXPECT_EQ(cmd.ok("test_trusdx", {{"port", " " + pty.path}, {"key", false}}),
              pty.path + ": the (tr)uSDX answered: ID 020, VFO A 7.074000 MHz, mode USB");
    EXPECT_EQ(cmd.ok("test_trusdx", {{"port", pty.path}, {"key", true}}),
              pty.path + ": keyed by CAT (TX0) for 1 s with silence, then RX");
    // The answer can come before the radio has read the last bytes.
    auto done = [&] { return radio.received().ends_with(std::string(11520, '\x80') + ";RX;"); };
    for (auto end = std::chrono::steady_clock::now() + testing::kWait;
         !done() && std::chrono::steady_clock::now() < end;)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(done());
    // The audio panel's push-to-talk test keys the (tr)uSDX of the audio settings, its port trimmed.
    nlohmann::json config{{"audio", {{"trusdx_port", " " + pty.path}}}, {"ptt", {{"method", "trusdx"}}}};
    EXPECT_EQ(cmd.ok("ptt_test", {{"config", config}, {"secs", 0.5}}),
              pty.path + ": keyed by CAT (TX0) for 0.5 s with silence, then RX");
    EXPECT_EQ(cmd.finish(), 0);
}

TEST(TrusdxCommand, ARadioThatGoesAway) {
    audio::testing::PtyPair pty;
    audio::testing::FakeTrusdx radio(pty, [](const std::string& c) {
        return c == "ID" ? audio::testing::FakeTrusdx::gone() : audio::testing::RadioReply{};
    });
    CmdRunner cmd;
    EXPECT_EQ(cmd.err("test_trusdx", {{"port", pty.path}, {"key", false}}), "serial port closed");
    EXPECT_EQ(cmd.finish(), 0);
}

}  // namespace
}  // namespace corvane::gui
