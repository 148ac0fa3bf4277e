// One attached USB device as a USB access facility lists it, the rules that
// tell which serial chip it carries and whether it has a CM108 GPIO, the line
// the operator sees for it, the look-up of the one device an address names,
// and the parsing of its raw descriptors.
#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "corvane/audio/usb/usb_address.hpp"
#include "corvane/io_error.hpp"

namespace corvane::audio {

struct UsbDevice {
    std::string path;                                     // the facility's own name for it
    std::string product, manufacturer, serial;            // empty when the device gives none
    std::vector<std::array<std::uint8_t, 3>> interfaces;  // (class, subclass, protocol)
    std::uint16_t vid = 0, pid = 0;
    bool permission = false;  // false: the platform still has to grant access
    std::uint8_t device_class = 0;
};

struct UsbEndpoint {
    std::uint8_t address = 0;   // bit 7 set for IN
    std::uint8_t transfer = 0;  // 0 control, 1 isochronous, 2 bulk, 3 interrupt
    std::uint16_t max_packet = 0;
    bool operator==(const UsbEndpoint&) const = default;
};

struct UsbInterface {
    std::uint8_t number = 0, alternate = 0, iclass = 0, subclass = 0, protocol = 0;
    std::vector<UsbEndpoint> endpoints;
    bool operator==(const UsbInterface&) const = default;
};

struct UsbDescriptors {
    std::uint16_t vid = 0, pid = 0, release = 0;
    std::uint8_t device_class = 0, max_packet0 = 0;
    std::vector<UsbInterface> interfaces;  // of the first configuration, in descriptor order
    bool operator==(const UsbDescriptors&) const = default;
};

// "usb:1a86:7523", with "/" and the serial when it has one.
std::string usb_device_address(const UsbDevice& d);

// The serial chip as the driver knows it, decided by ids, then by a CDC
// interface among the triples.
enum class SerialChip { CdcAcm = 0, Ftdi = 1, Cp210x = 2, Ch34x = 3, Pl2303 = 4 };
std::optional<SerialChip> serial_chip(std::uint16_t vid, std::uint16_t pid,
                                      const std::vector<std::array<std::uint8_t, 3>>& triples);
// "CDC-ACM serial", "FTDI serial", "CP210x serial", "CH34x", "PL2303 serial".
const char* serial_chip_label(SerialChip c);

// At most two labels: the serial chip's, then "CM108 GPIO" for a CM108-family
// device with a HID interface.
std::vector<std::string> usb_device_kind(const UsbDevice& d);

// "USB 1a86:7523 USB Serial (CH34x) [not yet allowed]"
std::string describe_usb_device(const UsbDevice& d);

// The one device the address names (ids, and the serial exactly when given):
// none is "no USB device 1a86:7523 (attached: ...)" (not found), several
// "2 USB devices are 1a86:7523: name one by its serial number (...)".
IoResult<UsbDevice> find_usb_device(const UsbAddress& a, const std::vector<UsbDevice>& devices);

// The device descriptor and the first configuration's interfaces and
// endpoints; bytes that run short end the walk (invalid data only when a
// device or configuration descriptor is missing).
IoResult<UsbDescriptors> parse_usb_descriptors(const std::vector<std::uint8_t>& bytes);

// The device list answer: {"generation", "devices": [{"vid", "pid", "path",
// "product", "manufacturer", "serial", "class", "interfaces", "permission",
// "name", "describe", "kinds"}]}, compact.
struct UsbDeviceEntry {
    UsbDevice device;
    std::string name, describe;
    std::vector<std::string> kinds;
};
UsbDeviceEntry usb_device_entry(const UsbDevice& d);
Result<std::string> usb_devices_json(const std::vector<UsbDeviceEntry>& devices, std::uint64_t generation);

}  // namespace corvane::audio
