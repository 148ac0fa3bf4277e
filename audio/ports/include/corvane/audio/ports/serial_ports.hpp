// The serial ports the operator can choose from, and the JSON record of a
// (tr)uSDX candidate port. On Linux a port is named by its device
// path (/dev/ttyUSB0); the list comes from udev.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane::audio {

struct PortListEntry {
    std::string name;
    std::string description;
    bool operator==(const PortListEntry&) const = default;
};

// What udev tells of one port, before it becomes a description.
struct PortFacts {
    enum class Bus { Usb, Pci, Bluetooth, Other };
    std::string name;  // the device node
    Bus bus = Bus::Other;
    std::uint16_t vid = 0, pid = 0;     // USB only
    std::string product, manufacturer;  // USB only, may be empty
};

// "USB 1a86:7523 USB-SERIAL CH340" (the product, else the manufacturer, else
// the ids alone), "PCI", "Bluetooth", or empty.
std::string describe_port(const PortFacts& facts);

// By name, then description, comparing bytes.
void sort_port_entries(std::vector<PortListEntry>& entries);

// The system's serial ports, sorted; a failed enumeration gives none. With no
// USB access facility there are no "usb:" entries before them.
std::vector<PortListEntry> list_serial_ports();

// What udev lists, unsorted and undescribed (the list's source; tests run it
// over a recorded device tree).
std::vector<PortFacts> udev_serial_ports();

// A port the (tr)uSDX can be tried on: {"name", "desc", "allowed", "usb_path", "label"}.
struct TrusdxCandidate {
    std::string name;
    std::string desc;
    bool allowed = true;
    std::string usb_path;
    std::string label;
};
nlohmann::ordered_json trusdx_candidate_json(const TrusdxCandidate& c);

}  // namespace corvane::audio
