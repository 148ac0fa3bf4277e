/*
 * Wraps an open USB serial port and a claimed HID interface in the program's SerialLines and
 * HidDevice interfaces, passing each call on to the matching USB function.
 */
#include "corvane/audio/usb/usb_lines.hpp"

namespace corvane::audio {
namespace {

class UsbSerialLines : public SerialLines {
public:
    explicit UsbSerialLines(std::shared_ptr<UsbSerial> s) : s_(std::move(s)) {}
    IoStatus set_line(SerialLine line, bool high) override {
        return line == SerialLine::Rts ? usb_serial_set_rts(*s_, high) : usb_serial_set_dtr(*s_, high);
    }

private:
    // The destructor of UsbSerial releases the claimed interfaces, so they stay held at least as
    // long as this object lives.
    std::shared_ptr<UsbSerial> s_;
};

class UsbHidOutput : public HidDevice {
public:
    explicit UsbHidOutput(UsbHidDevice d) : d_(std::move(d)) {}
    IoStatus write(const std::vector<std::uint8_t>& report) override { return usb_hid_write_report(d_, report); }

private:
    UsbHidDevice d_;
};

}  // namespace

std::unique_ptr<SerialLines> usb_serial_lines(std::shared_ptr<UsbSerial> serial) {
    return std::make_unique<UsbSerialLines>(std::move(serial));
}

std::unique_ptr<HidDevice> usb_hid_output(UsbHidDevice dev) { return std::make_unique<UsbHidOutput>(std::move(dev)); }

}  // namespace corvane::audio
