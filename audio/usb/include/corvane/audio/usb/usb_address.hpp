// The "usb:" form that names a USB serial adapter or CM108 card by its
// identity rather than a device node:
//
//     usb:VVVV:PPPP[/serial][#port]     e.g. usb:1a86:7523/A1B2#1
//
// The ids are four hexadecimal digits each (either case), the serial is
// matched byte for byte, and the port counts from 0 (which port of a
// multi-port adapter, which HID interface of a card).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "corvane/io_error.hpp"

namespace corvane::audio {

struct UsbAddress {
    std::optional<std::string> serial;  // present only when not empty
    std::uint64_t port = 0;
    std::uint16_t vid = 0;
    std::uint16_t pid = 0;
    bool operator==(const UsbAddress&) const = default;
};

// Trimmed, the text begins with "usb:" in any case: the caller goes the USB
// way rather than opening a serial port by that name.
bool is_usb_address(std::string_view text);

// The address, or an invalid-input error whose text begins with the trimmed
// text ("COM3: a USB device is usb:VVVV:PPPP").
IoResult<UsbAddress> parse_usb_spec(std::string_view text);

}  // namespace corvane::audio
