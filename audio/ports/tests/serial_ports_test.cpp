// The port list's descriptions and order, and the records of the lists.
#include "corvane/audio/ports/serial_ports.hpp"

#include <gtest/gtest.h>

namespace corvane::audio {
namespace {

using Bus = PortFacts::Bus;

TEST(SerialPorts, Descriptions) {
    struct Case {
        PortFacts facts;
        const char* text;
    };
    const Case cases[] = {
        {{"/dev/ttyUSB0", Bus::Usb, 0x1a86, 0x7523, "USB-SERIAL CH340", "QinHeng"}, "USB 1a86:7523 USB-SERIAL CH340"},
        {{"/dev/ttyUSB0", Bus::Usb, 0x1a86, 0x7523, "", "QinHeng"}, "USB 1a86:7523 QinHeng"},
        {{"/dev/ttyUSB0", Bus::Usb, 0x1a86, 0x7523, "", ""}, "USB 1a86:7523"},
        {{"/dev/ttyS4", Bus::Pci, 0, 0, "", ""}, "PCI"},
        {{"/dev/rfcomm0", Bus::Bluetooth, 0, 0, "", ""}, "Bluetooth"},
        {{"/dev/ttyS0", Bus::Other, 0, 0, "", ""}, ""},
    };
    // The port name plays no part in the text, and a bus of no known kind gives an empty one.
    for (const auto& c : cases) EXPECT_EQ(describe_port(c.facts), c.text);
}

// COM10 comes before COM3 since 1 is less than 3 as a byte, with no regard to the whole number; /
// is below C, so the device path leads.
TEST(SerialPorts, SortedByNameThenDescriptionAsBytes) {
    std::vector<PortListEntry> e{{"COM3", "PCI"}, {"COM10", ""}, {"COM3", ""}, {"/dev/ttyUSB1", "USB"}};
    sort_port_entries(e);
    EXPECT_EQ(e, (std::vector<PortListEntry>{{"/dev/ttyUSB1", "USB"}, {"COM10", ""}, {"COM3", ""}, {"COM3", "PCI"}}));
}

// This asks the udev of the machine it runs on, whose ports are unknown, so the list can only be
// compared with a sorted copy of itself; an empty list passes too.
TEST(SerialPorts, TheSystemListNeverFailsAndIsSorted) {
    auto list = list_serial_ports();
    auto sorted = list;
    sort_port_entries(sorted);
    EXPECT_EQ(list, sorted);
}

// The whole text is compared because key order is the point: a plain nlohmann::json would sort the
// keys and put allowed first.
TEST(SerialPorts, RecordsKeepTheirKeyOrder) {
    EXPECT_EQ(
        trusdx_candidate_json({"/dev/ttyUSB0", "USB 1a86:7523", true, "", "/dev/ttyUSB0 — USB 1a86:7523"}).dump(),
        R"({"name":"/dev/ttyUSB0","desc":"USB 1a86:7523","allowed":true,"usb_path":"","label":"/dev/ttyUSB0 — USB 1a86:7523"})");
}

}  // namespace
}  // namespace corvane::audio
