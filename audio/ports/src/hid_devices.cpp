/*
 * Lists the HID devices of a back end, marks the known CM108-style sound cards and picks the one a
 * setting asks for. list_hid_devices sets the cm108 flag and moves the cards to the front;
 * find_cm108_card works on such a list without asking the hardware again. Opening a path goes
 * through the same back-end interface.
 */
#include "corvane/audio/ports/hid_devices.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <set>

namespace corvane::audio {

nlohmann::ordered_json hid_device_json(const HidDeviceEntry& e) {
    nlohmann::ordered_json j;
    j["path"] = e.path;
    j["vid"] = e.vid;
    j["pid"] = e.pid;
    j["name"] = e.name;
    j["cm108"] = e.cm108;
    return j;
}

// The product range is inclusive and a gap follows it: 0d8c:000f is in the family, 0d8c:0010 is
// not, 0d8c:0012 is again.
bool is_cm108_family(std::uint16_t vid, std::uint16_t pid) {
    switch (vid) {
        case 0x0d8c:
            return (pid >= 0x0008 && pid <= 0x000f) || pid == 0x0012 || pid == 0x0013 || pid == 0x0139 ||
                   pid == 0x013a || pid == 0x013c;
        case 0x0c76: return pid == 0x1605 || pid == 0x1607 || pid == 0x160b;
        case 0x1209: return pid == 0x7388;
        default: return false;
    }
}

std::string usb_id_text(std::uint16_t vid, std::uint16_t pid) { return fmt::format("{:04x}:{:04x}", vid, pid); }

std::vector<HidDeviceEntry> list_hid_devices(HidBackend& hid) {
    std::vector<HidDeviceEntry> out;
    std::set<std::string> seen;
    for (auto& e : hid.enumerate()) {
        // The set copies the path, so this must come before e is moved into out; of several
        // entries with one path the first is kept.
        if (!seen.insert(e.path).second) continue;  // hidapi lists a device once per usage
        e.cm108 = is_cm108_family(e.vid, e.pid);
        out.push_back(std::move(e));
    }
    // No USB access facility is installed, so the list holds the HID devices alone.
    std::stable_partition(out.begin(), out.end(), [](const HidDeviceEntry& e) { return e.cm108; });
    return out;
}

Result<std::string> find_cm108_card(const Cm108Setting& setting, const std::vector<HidDeviceEntry>& list) {
    // An id is matched whatever the cm108 flag says, so a card outside the family table can still
    // be named. Two equal cards give an error that lists both paths, as the id cannot tell them
    // apart.
    if (std::holds_alternative<Cm108UsbId>(setting)) {
        auto id = std::get<Cm108UsbId>(setting);
        std::vector<std::string> paths;
        for (const auto& e : list)
            if (e.vid == id.vid && e.pid == id.pid) paths.push_back(e.path);
        auto text = usb_id_text(id.vid, id.pid);
        if (paths.empty()) return fail(fmt::format("no HID device has USB id {}", text));
        if (paths.size() > 1)
            return fail(fmt::format("USB id {} matches {}; name one by its path in ptt.cm108_device", text,
                                    fmt::join(paths, ", ")));
        return paths.front();
    }
    for (const auto& e : list)
        if (e.cm108) return e.path;
    std::string seen;
    if (list.empty()) {
        seen = "no HID devices visible";
    } else {
        std::vector<std::string> items;
        items.reserve(list.size());
        for (const auto& e : list) items.push_back(e.path + " " + usb_id_text(e.vid, e.pid));
        seen = fmt::format("HID devices seen: {}", fmt::join(items, ", "));
    }
    return fail(fmt::format("no CM108/CM119 USB sound card found ({}); name one with ptt.cm108_device", seen));
}

IoResult<std::unique_ptr<HidDevice>> open_hid_path(const std::string& path, HidBackend& hid) {
    // SystemHid hands path.c_str() to hidapi, which would stop at the NUL and open a different,
    // shorter name.
    if (path.find('\0') != std::string::npos) return io_error(IoKind::InvalidInput, "device path holds a NUL");
    return hid.open(path);
}

}  // namespace corvane::audio
