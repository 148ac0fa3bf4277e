// Digirig pairing over a made-up kernel tree: umockdev stands in for sysfs
// and udev (this binary runs with its preload library), so the machine's own
// devices are never seen.
#include <gtest/gtest.h>
#include <umockdev.h>

#include <cstdlib>
#include <string>

#include "corvane/audio/digirig/digirig.hpp"
#include "mock_device_tree.hpp"

namespace corvane::audio {
namespace {

class DigirigTree : public testing::MockDeviceTree {
protected:
    std::string usb_device(const std::string& name, const std::string& parent, const char* vid, const char* pid,
                           const char* product) {
        return add("usb", name, parent, {"idVendor", vid, "idProduct", pid, "product", product},
                   {"DEVTYPE", "usb_device"});
    }
    std::string interface(const std::string& dev, const std::string& name) {
        return add("usb", name, dev, {}, {"DEVTYPE", "usb_interface"});
    }
    // A Digirig: its own hub with the CM108 card and the CP210x port under it.
    std::string digirig(const std::string& hub_name, const char* card_id, const char* card_no, const char* tty) {
        auto hub = usb_device(hub_name, "", "1a40", "0101", "USB 2.0 Hub");
        auto cm108 = usb_device(hub_name + ".1", hub, "0d8c", "0012", "USB Audio Device");
        add("sound", std::string("card") + card_no, interface(cm108, hub_name + ".1:1.0"),
            {"id", card_id, "number", card_no}, {});
        // The card's HID interface is part of the device, not a device of its own.
        interface(cm108, hub_name + ".1:1.3");
        auto cp = usb_device(hub_name + ".2", hub, "10c4", "ea60", "CP2102N USB to UART Bridge Controller");
        add("tty", tty, interface(cp, hub_name + ".2:1.0"), {}, {"DEVNAME", (std::string("/dev/") + tty).c_str()});
        return hub;
    }
};

std::vector<DeviceEntry> audio_for(std::initializer_list<const char*> ids) {
    std::vector<DeviceEntry> out{{"source", "default"}, {"sink", "default"}};
    for (auto* id : ids) {
        out.push_back({"source", std::string("sysdefault:CARD=") + id});
        out.push_back({"sink", std::string("sysdefault:CARD=") + id});
    }
    return out;
}

TEST_F(DigirigTree, TwoDigirigsPairedAndNumbered) {
    digirig("1-3", "Device_1", "2", "ttyUSB1");
    digirig("1-1", "Device", "1", "ttyUSB0");
    auto [cards, serials] = find_digirigs("alsa", audio_for({"Device", "Device_1"}));
    auto entries = mark_digirig_devices(cards, serials);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0],
              (DigirigEntry{1, "alsa", "sysdefault:CARD=Device", "sysdefault:CARD=Device", "/dev/ttyUSB0", "0d8c:0012",
                            "0d8c:0012 USB Audio Device", "10c4:ea60 CP2102N USB to UART Bridge Controller", "1-1"}));
    EXPECT_EQ(entries[1].serial_port, "/dev/ttyUSB1");
    EXPECT_EQ(entries[1].input, "sysdefault:CARD=Device_1");
    EXPECT_EQ(entries[1].location, "1-3");
}

TEST_F(DigirigTree, ACardMissingFromTheAudioListAndASecondCardOnTheHub) {
    auto hub = digirig("1-1", "Device", "1", "ttyUSB0");
    // A second CM108 card on the first hub stops its pairing.
    auto extra = usb_device("1-1.4", hub, "0d8c", "013c", "Other Card");
    add("sound", "card3", interface(extra, "1-1.4:1.0"), {"id", "Other", "number", "3"}, {});
    digirig("1-2", "Device_1", "2", "ttyUSB1");
    auto [cards, serials] = find_digirigs("alsa", audio_for({"Device", "Other"}));  // Device_1 is not listed
    EXPECT_EQ(cards.size(), 2u);
    EXPECT_EQ(serials.size(), 2u);
    EXPECT_TRUE(mark_digirig_devices(cards, serials).empty());
}

TEST_F(DigirigTree, NoDevicesNoEntries) {
    auto [cards, serials] = find_digirigs("alsa", audio_for({}));
    EXPECT_TRUE(cards.empty());
    EXPECT_TRUE(serials.empty());
}

}  // namespace
}  // namespace corvane::audio
