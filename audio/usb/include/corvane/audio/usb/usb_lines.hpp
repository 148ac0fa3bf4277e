// The push-to-talk methods' views of USB devices: a USB serial adapter's
// RTS and DTR as serial lines, and a card's HID interface as the device the
// CM108 output reports go to. With no USB access facility (this program) the
// openings fail before either is made.
#pragma once

#include <memory>

#include "corvane/audio/ports/hid_devices.hpp"
#include "corvane/audio/ports/serial_port.hpp"
#include "corvane/audio/usb/usb_serial.hpp"

namespace corvane::audio {

std::unique_ptr<SerialLines> usb_serial_lines(std::shared_ptr<UsbSerial> serial);
std::unique_ptr<HidDevice> usb_hid_output(UsbHidDevice dev);

}  // namespace corvane::audio
