// The port and HID lists over a made-up device tree: umockdev stands in for
// sysfs and udev (this binary runs under umockdev-wrapper), so the machine's
// own devices are never seen.
#include <gtest/gtest.h>
#include <umockdev.h>

#include <cstdlib>
#include <string>

#include "corvane/audio/ports/hid_devices.hpp"
#include "corvane/audio/ports/serial_ports.hpp"
#include "mock_device_tree.hpp"

namespace corvane::audio {
namespace {

// Adds USB devices in the shape the port list looks for: udev_serial_ports asks for a parent of
// subsystem usb and type usb_device, and reads the ids and names from that node's attributes.
class DeviceTree : public testing::MockDeviceTree {
protected:
    // strings holds names and values in turn, like the two ids put before them. With an empty list
    // the device has no product or manufacturer, and attr gives empty text for both.
    std::string usb_device(const char* name, const char* vid, const char* pid, std::vector<const char*> strings) {
        std::vector<const char*> attrs{"idVendor", vid, "idProduct", pid};
        attrs.insert(attrs.end(), strings.begin(), strings.end());
        return add("usb", name, "", attrs, {"DEVTYPE", "usb_device"});
    }
};

// The ports cover the branches one by one: the USB ports have product and maker, neither, and
// maker only; ttyS0 hangs on pnp, a bus with no description; ttyS1 has type 0 and tty0 has no
// parent, so both are dropped.
TEST_F(DeviceTree, SerialPortsWithTheirBusesAndNoPlaceholders) {
    auto ch340 = usb_device("1-1", "1a86", "7523", {"product", "USB-SERIAL CH340", "manufacturer", "QinHeng"});
    // The tty hangs on the interface and not on the device, so the search must climb past the
    // direct parent to find the ids.
    auto ch340_if = add("usb", "1-1:1.0", ch340, {}, {"DEVTYPE", "usb_interface"});
    add("tty", "ttyUSB0", ch340_if, {}, {"DEVNAME", "/dev/ttyUSB0"});
    auto ftdi = usb_device("1-2", "0403", "6001", {});
    auto ftdi_if = add("usb", "1-2:1.0", ftdi, {}, {"DEVTYPE", "usb_interface"});
    add("tty", "ttyUSB1", ftdi_if, {}, {"DEVNAME", "/dev/ttyUSB1"});
    auto cp = usb_device("1-3", "10c4", "ea60", {"manufacturer", "Silicon Labs"});
    auto cp_if = add("usb", "1-3:1.0", cp, {}, {"DEVTYPE", "usb_interface"});
    add("tty", "ttyUSB2", cp_if, {}, {"DEVNAME", "/dev/ttyUSB2"});
    auto pnp = add("pnp", "00:01", "", {}, {});
    add("tty", "ttyS0", pnp, {"type", "4"}, {"DEVNAME", "/dev/ttyS0"});
    auto placeholder = add("platform", "serial8250", "", {}, {});
    add("tty", "ttyS1", placeholder, {"type", "0"}, {"DEVNAME", "/dev/ttyS1"});
    auto pci = add("pci", "0000:05:00.0", "", {}, {});
    add("tty", "ttyS4", pci, {"type", "4"}, {"DEVNAME", "/dev/ttyS4"});
    add("tty", "tty0", "", {}, {"DEVNAME", "/dev/tty0"});

    EXPECT_EQ(list_serial_ports(), (std::vector<PortListEntry>{
                                       {"/dev/ttyS0", ""},
                                       {"/dev/ttyS4", "PCI"},
                                       {"/dev/ttyUSB0", "USB 1a86:7523 USB-SERIAL CH340"},
                                       {"/dev/ttyUSB1", "USB 0403:6001"},
                                       {"/dev/ttyUSB2", "USB 10c4:ea60 Silicon Labs"},
                                   }));
}

TEST_F(DeviceTree, NoPortsIsAnEmptyList) { EXPECT_EQ(list_serial_ports(), std::vector<PortListEntry>{}); }

TEST_F(DeviceTree, HidDevicesWithTheCardFirst) {
    auto add_hid = [&](const char* usb, const char* vid, const char* pid, const char* product, const char* hidraw,
                       const char* hid_id) {
        auto dev = usb_device(usb, vid, pid, {"product", product});
        // The temporary strings live until the end of the full call, so their c_str() pointers
        // hold while add runs.
        auto intf = add("usb", (std::string(usb) + ":1.3").c_str(), dev, {}, {"DEVTYPE", "usb_interface"});
        // HID_ID pads the ids to eight digits: 046d and c31c give 0003:0000046d:0000c31c.
        auto hid = add(
            "hid", (std::string("0003:") + hid_id).c_str(), intf, {},
            {"HID_ID", (std::string("0003:0000") + vid + ":0000" + pid).c_str(), "HID_NAME", product, "HID_UNIQ", ""});
        // hidapi reads the usage from the report descriptor: a consumer-control collection.
        static guint8 descriptor[] = {0x05, 0x0c, 0x09, 0x01, 0xa1, 0x01, 0xc0};
        umockdev_testbed_set_attribute_binary(tb_, hid.c_str(), "report_descriptor", descriptor, sizeof descriptor);
        add("hidraw", hidraw, hid, {}, {"DEVNAME", (std::string("/dev/") + hidraw).c_str()});
    };
    // The keyboard is added first and has the lower hidraw number, so the order expected below is
    // the reverse of the order of adding.
    add_hid("1-4", "046d", "c31c", "USB Keyboard", "hidraw0", "046D:C31C.0001");
    add_hid("1-5", "0d8c", "0012", "USB Audio Device", "hidraw1", "0D8C:0012.0002");
    auto list = list_hid_devices();
    EXPECT_EQ(list, (std::vector<HidDeviceEntry>{{"/dev/hidraw1", 0x0d8c, 0x0012, "USB Audio Device", true},
                                                 {"/dev/hidraw0", 0x046d, 0xc31c, "USB Keyboard", false}}));
    // With no card named, the first flagged entry wins; value_or turns an error into empty text,
    // so a failed search shows as a mismatch.
    EXPECT_EQ(find_cm108_card(Cm108Any{}, list).value_or(""), "/dev/hidraw1");
}

}  // namespace
}  // namespace corvane::audio
