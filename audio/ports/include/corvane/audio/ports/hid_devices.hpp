// HID devices through hidapi (hidraw back end): the list the Tests view shows,
// the CM108 family, and the opening of one device for output reports. All of
// it goes through a `HidBackend`, so tests run against a recorded fake (there
// is no virtual HID device on a build machine).
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "corvane/audio/ports/cm108_setting.hpp"
#include "corvane/io_error.hpp"

namespace corvane::audio {

struct HidDeviceEntry {
    std::string path;  // "/dev/hidraw3"; invalid bytes replaced
    std::uint16_t vid = 0;
    std::uint16_t pid = 0;
    std::string name;  // the product string; empty when none
    bool cm108 = false;
    bool operator==(const HidDeviceEntry&) const = default;
};

// {"path", "vid", "pid", "name", "cm108"}, in this order.
nlohmann::ordered_json hid_device_json(const HidDeviceEntry& e);

// One open HID device.
class HidDevice {
public:
    virtual ~HidDevice() = default;
    // One output report; its first byte is the report number.
    virtual IoStatus write(const std::vector<std::uint8_t>& report) = 0;
};

class HidBackend {
public:
    virtual ~HidBackend() = default;
    // Every HID device present, in the library's order; empty when the
    // library cannot start.
    virtual std::vector<HidDeviceEntry> enumerate() = 0;
    // "HID: {}" when the library cannot start, "{path}: {library text}".
    virtual IoResult<std::unique_ptr<HidDevice>> open(const std::string& path) = 0;
};

// hidapi, one lock round every call (its error text is process-wide).
HidBackend& system_hid();

bool is_cm108_family(std::uint16_t vid, std::uint16_t pid);

// The first device of each path, CM108-family cards first, else in the
// library's order.
std::vector<HidDeviceEntry> list_hid_devices(HidBackend& hid = system_hid());

// The card a setting names among the listed devices (Any or a USB id).
Result<std::string> find_cm108_card(const Cm108Setting& setting, const std::vector<HidDeviceEntry>& list);

// "device path holds a NUL" for a path with a NUL; otherwise the backend's open.
IoResult<std::unique_ptr<HidDevice>> open_hid_path(const std::string& path, HidBackend& hid = system_hid());

// "0d8c:0012"
std::string usb_id_text(std::uint16_t vid, std::uint16_t pid);

}  // namespace corvane::audio
