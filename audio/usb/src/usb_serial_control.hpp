// The control transfers of the USB serial driver, shared by its opening and
// its line changes. Both carry a 1 s time-out; a failure names the port and
// the request: "usb:0403:6001: control 0x03: <facility text>".
#pragma once

#include <cstdint>
#include <span>

#include "corvane/audio/usb/usb_serial.hpp"

namespace corvane::audio::usb_detail {

IoStatus control_out(UsbSerial& s, std::uint8_t type, std::uint8_t request, std::uint16_t value, std::uint16_t index,
                     std::span<const std::uint8_t> data = {});
// Vendor read (0xC0, wIndex 0); the answer is discarded.
IoStatus control_in(UsbSerial& s, std::uint8_t request, std::uint16_t value, std::uint16_t length);

// The chip's set-up of baud rate and framing.
IoStatus chip_setup(UsbSerial& s, std::uint32_t baud, SerialFraming framing);
IoStatus set_modem_lines(UsbSerial& s, bool dtr, bool rts);

}  // namespace corvane::audio::usb_detail
