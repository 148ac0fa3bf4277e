// How the operator names a CM108-family sound card for GPIO push-to-talk
// (`ptt.cm108_device`), and the GPIO pin check.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "corvane/base/result.hpp"

namespace corvane::audio {

struct Cm108Any {  // no card named: the first CM108-family card found
    bool operator==(const Cm108Any&) const = default;
};
struct Cm108UsbId {
    std::uint16_t vid = 0;
    std::uint16_t pid = 0;
    bool operator==(const Cm108UsbId&) const = default;
};
struct Cm108Path {  // a HID device path, or any other text (a "usb:" address too)
    std::string path;
    bool operator==(const Cm108Path&) const = default;
};
using Cm108Setting = std::variant<Cm108Any, Cm108UsbId, Cm108Path>;

// Trimmed empty: Any. Hex digits, ":", hex digits: a USB id, which must be
// four digits a side ("0d8c:0012", either case), else
// "\"d8c:12\": a USB id is VID:PID, 4 hex digits each (e.g. 0d8c:0012)".
// Anything else is a path. Fails in no other case.
Result<Cm108Setting> parse_cm108_device(std::string_view text);

// Exactly four hexadecimal digits of either case, read as base 16.
std::optional<std::uint16_t> parse_usb_id(std::string_view text);

// GPIO pins 1 to 8; else "GPIO {} (1-8)".
Status check_cm108_gpio(std::uint8_t gpio);

}  // namespace corvane::audio
