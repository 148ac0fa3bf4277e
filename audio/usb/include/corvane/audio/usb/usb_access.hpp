// USB access: the facility that would list, open and talk to USB devices
// from user space, and the process-wide slot that holds it. The program
// installs none (on Linux the kernel's own drivers already serve these chips
// as /dev/ttyUSB*, /dev/ttyACM* and /dev/hidraw*), so the slot stays empty,
// the list is empty, and every well-formed "usb:" open ends with
// "USB devices by usb:VVVV:PPPP are not reachable on this platform". The
// code above the facility is complete all the same; tests hand it a fake.
//
//     auto dev = open_usb_device("usb:1a86:7523");     // unsupported here
//     auto dev = open_usb_device("usb:1a86:7523", fake);  // what tests do
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "corvane/audio/usb/usb_device.hpp"
#include "corvane/io_error.hpp"

namespace corvane::audio {

// The setup of a control transfer in one value: bits 0-15 wValue, 16-31
// wIndex, 32-39 bmRequestType, 40-47 bRequest.
using UsbSetup = std::uint64_t;
constexpr UsbSetup usb_setup(std::uint8_t request_type, std::uint8_t request, std::uint16_t value,
                             std::uint16_t index) {
    return UsbSetup(value) | UsbSetup(index) << 16 | UsbSetup(request_type) << 32 | UsbSetup(request) << 40;
}

class UsbReader {
public:
    virtual ~UsbReader() = default;
    // 0 bytes when nothing arrived within the time-out, not an error.
    virtual IoResult<size_t> read(std::span<std::uint8_t> buf, std::chrono::nanoseconds timeout) = 0;
};

// One open device; shared between threads (the USB serial writer sends from
// its own), so every operation is safe to call concurrently.
class UsbHandle {
public:
    virtual ~UsbHandle() = default;
    virtual IoResult<std::vector<std::uint8_t>> descriptors() = 0;
    virtual IoStatus claim_interface(std::uint8_t number) = 0;
    virtual IoStatus release_interface(std::uint8_t number) = 0;
    virtual IoResult<size_t> control_out(UsbSetup setup, std::span<const std::uint8_t> data,
                                         std::chrono::nanoseconds timeout) = 0;
    virtual IoResult<size_t> control_in(UsbSetup setup, std::span<std::uint8_t> buf,
                                        std::chrono::nanoseconds timeout) = 0;
    virtual IoResult<size_t> bulk_write(std::uint8_t endpoint, std::span<const std::uint8_t> data,
                                        std::chrono::nanoseconds timeout) = 0;
    // `transfers` is how many reads the facility keeps queued (always 2 here).
    virtual IoResult<std::unique_ptr<UsbReader>> open_reader(std::uint8_t endpoint, unsigned transfers,
                                                             std::uint64_t max_packet) = 0;
};

class UsbProvider {
public:
    virtual ~UsbProvider() = default;
    virtual std::vector<UsbDevice> list_devices() = 0;
    virtual IoResult<std::shared_ptr<UsbHandle>> open(const UsbDevice& device) = 0;
};

// The slot: read under its own mutex, the reference copied out, the provider
// called outside it. Nothing in the program fills it.
std::shared_ptr<UsbProvider> usb_provider();
bool has_usb_provider();
// The provider's devices, or none without one.
std::vector<UsbDevice> list_usb_devices();

struct OpenedUsbDevice {
    UsbDevice device;
    UsbDescriptors descriptors;
    std::shared_ptr<UsbHandle> handle;  // the device stays open while a copy lives
};

// Parse, look up among the provider's devices, open, read the descriptors.
// A parse error is invalid input; no provider is unsupported.
IoResult<OpenedUsbDevice> open_usb_device(std::string_view text);
IoResult<OpenedUsbDevice> open_usb_device(std::string_view text, const std::shared_ptr<UsbProvider>& provider);

struct UsbHidDevice {
    std::string name;  // the device's address
    std::shared_ptr<UsbHandle> handle;
    std::uint8_t interface = 0;
};

// The HID interface (alternate 0, class 3) at the address's "#" index, claimed.
IoResult<UsbHidDevice> open_usb_hid(std::string_view text);
IoResult<UsbHidDevice> open_usb_hid(std::string_view text, const std::shared_ptr<UsbProvider>& provider);

// One SET_REPORT output transfer (0.5 s); report id 0 is not sent.
IoStatus usb_hid_write_report(const UsbHidDevice& dev, std::span<const std::uint8_t> report);

}  // namespace corvane::audio
