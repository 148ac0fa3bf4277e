/*
 * Names, classifies and finds USB devices, decodes their raw descriptors, and writes the device
 * list as JSON. The vendor and product ids, together with the interface class triples, decide
 * which serial chip a device holds; that result feeds the kinds, the kinds feed the description,
 * and the description appears in the not-found message and in the list entries. The functions here
 * keep no state between calls.
 */
#include "corvane/audio/usb/usb_device.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "corvane/audio/ports/hid_devices.hpp"

namespace corvane::audio {
namespace {

bool has_triple(const std::vector<std::array<std::uint8_t, 3>>& t, auto pred) {
    return std::any_of(t.begin(), t.end(), pred);
}

std::string ids(std::uint16_t vid, std::uint16_t pid) { return fmt::format("{:04x}:{:04x}", vid, pid); }

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
    std::string out;
    for (const auto& p : parts) {
        if (!out.empty()) out += sep;
        out += p;
    }
    return out;
}

}  // namespace

// The serial is appended only when there is one: ids 0x0403 and 0x6001 with serial A5 give
// usb:0403:6001/A5.
std::string usb_device_address(const UsbDevice& d) {
    auto s = "usb:" + ids(d.vid, d.pid);
    if (!d.serial.empty()) s += "/" + d.serial;
    return s;
}

std::optional<SerialChip> serial_chip(std::uint16_t vid, std::uint16_t pid,
                                      const std::vector<std::array<std::uint8_t, 3>>& triples) {
    static constexpr std::uint16_t kCp210x[] = {0xEA60, 0xEA61, 0xEA63, 0xEA70, 0xEA71, 0xEA7A, 0xEA7B};
    static constexpr std::uint16_t kCh34x[] = {0x7522, 0x7523, 0x5523};
    auto in = [](std::uint16_t v, const auto& list) {
        return std::find(std::begin(list), std::end(list), v) != std::end(list);
    };
    // Ids are tested before interface classes, so a known vendor chip keeps its own protocol even
    // if it also shows a CDC interface. Any product of vendor 0x0403 counts, while the other
    // vendors need a listed product id; an unlisted one can still pass as CDC-ACM below.
    if (vid == 0x0403) return SerialChip::Ftdi;
    if (vid == 0x067B && pid == 0x2303) return SerialChip::Pl2303;
    if (vid == 0x10C4 && in(pid, kCp210x)) return SerialChip::Cp210x;
    if (vid == 0x1A86 && in(pid, kCh34x)) return SerialChip::Ch34x;
    if (has_triple(triples, [](const auto& t) { return t[0] == 0x0A || (t[0] == 0x02 && t[1] == 0x02); }))
        return SerialChip::CdcAcm;
    return std::nullopt;
}

const char* serial_chip_label(SerialChip c) {
    switch (c) {
        case SerialChip::CdcAcm: return "CDC-ACM serial";
        case SerialChip::Ftdi: return "FTDI serial";
        case SerialChip::Cp210x: return "CP210x serial";
        case SerialChip::Ch34x: return "CH34x";
        case SerialChip::Pl2303: return "PL2303 serial";
    }
    return "";
}

std::vector<std::string> usb_device_kind(const UsbDevice& d) {
    std::vector<std::string> kinds;
    if (auto chip = serial_chip(d.vid, d.pid, d.interfaces)) kinds.emplace_back(serial_chip_label(*chip));
    if (is_cm108_family(d.vid, d.pid) && has_triple(d.interfaces, [](const auto& t) { return t[0] == 0x03; }))
        kinds.emplace_back("CM108 GPIO");
    return kinds;
}

// A CH34x with a product text and no permission yet reads: USB 1a86:7523 USB Serial (CH34x) [not
// yet allowed]. The manufacturer is used only when the product text is empty.
std::string describe_usb_device(const UsbDevice& d) {
    std::vector<std::string> parts{"USB " + ids(d.vid, d.pid)};
    if (!d.product.empty()) parts.push_back(d.product);
    else if (!d.manufacturer.empty()) parts.push_back(d.manufacturer);
    if (auto kinds = usb_device_kind(d); !kinds.empty()) parts.push_back("(" + join(kinds, ", ") + ")");
    if (!d.permission) parts.emplace_back("[not yet allowed]");
    return join(parts, " ");
}

// Exactly one match succeeds and is returned as a copy, so the caller may drop the list. An
// address without a serial matches every device with its ids; if there are several, the call fails
// and lists their addresses instead of picking one.
IoResult<UsbDevice> find_usb_device(const UsbAddress& a, const std::vector<UsbDevice>& devices) {
    std::vector<const UsbDevice*> hits;
    for (const auto& d : devices)
        if (d.vid == a.vid && d.pid == a.pid && (!a.serial || d.serial == *a.serial)) hits.push_back(&d);
    if (hits.size() == 1) return *hits.front();
    if (hits.empty()) {
        std::string seen = "no USB devices attached";
        if (!devices.empty()) {
            std::vector<std::string> all;
            all.reserve(devices.size());
            for (const auto& d : devices) all.push_back(describe_usb_device(d));
            seen = "attached: " + join(all, "; ");
        }
        return io_error(IoKind::NotFound, fmt::format("no USB device {} ({})", ids(a.vid, a.pid), seen));
    }
    std::vector<std::string> names;
    names.reserve(hits.size());
    for (const auto* d : hits) names.push_back(usb_device_address(*d));
    return io_error(IoKind::Other, fmt::format("{} USB devices are {}: name one by its serial number ({})", hits.size(),
                                               ids(a.vid, a.pid), join(names, ", ")));
}

IoResult<UsbDescriptors> parse_usb_descriptors(const std::vector<std::uint8_t>& b) {
    // The size is tested first, since the fixed offsets up to 13 below are read without further
    // tests.
    if (b.size() < 18 || b[1] != 1 || b[0] < 18)
        return io_error(IoKind::InvalidData, "USB descriptors: no device descriptor");
    // Descriptor words are little-endian: bytes 86 1a give 0x1a86.
    auto u16 = [&](size_t i) { return static_cast<std::uint16_t>(b[i] | (b[i + 1] << 8)); };
    UsbDescriptors d;
    d.vid = u16(8);
    d.pid = u16(10);
    d.release = u16(12);
    d.device_class = b[4];
    d.max_packet0 = b[7];
    bool config_seen = false;
    for (size_t at = b[0]; b.size() - at >= 2;) {
        size_t len = b[at];
        // A length of 0 would keep the walk on the same spot for ever, and one longer than the
        // remaining bytes marks a cut-off descriptor. The walk ends there and keeps the interfaces
        // gathered so far.
        if (len < 2 || len > b.size() - at) break;
        std::uint8_t type = b[at + 1];
        if (type == 2) {
            if (config_seen) break;  // only the first configuration counts
            config_seen = true;
        } else if (type == 4 && len >= 9) {
            // Alternate settings become entries of their own, which callers filter. Offset 4, the
            // endpoint count, is skipped because endpoints are attached as they turn up.
            d.interfaces.push_back({b[at + 2], b[at + 3], b[at + 5], b[at + 6], b[at + 7], {}});
        } else if (type == 5 && len >= 7 && !d.interfaces.empty()) {
            // Endpoints follow their interface, so each belongs to the last one pushed. The low 11
            // bits of the size word are the packet size: bytes 00 02 give 512.
            d.interfaces.back().endpoints.push_back({b[at + 2], static_cast<std::uint8_t>(b[at + 3] & 3),
                                                     static_cast<std::uint16_t>(b[at + 4] + (b[at + 5] & 7) * 256)});
        }
        at += len;
    }
    if (!config_seen) return io_error(IoKind::InvalidData, "USB descriptors: no configuration descriptor");
    return d;
}

UsbDeviceEntry usb_device_entry(const UsbDevice& d) {
    return {d, usb_device_address(d), describe_usb_device(d), usb_device_kind(d)};
}

Result<std::string> usb_devices_json(const std::vector<UsbDeviceEntry>& devices, std::uint64_t generation) {
    using nlohmann::ordered_json;
    // Made as an array from the start, so that an empty list is written as [] and not as null.
    auto list = ordered_json::array();
    for (const auto& e : devices) {
        const auto& d = e.device;
        auto triples = ordered_json::array();
        for (const auto& t : d.interfaces) triples.push_back({t[0], t[1], t[2]});
        ordered_json o;
        o["vid"] = d.vid;
        o["pid"] = d.pid;
        o["path"] = d.path;
        o["product"] = d.product;
        o["manufacturer"] = d.manufacturer;
        o["serial"] = d.serial;
        o["class"] = d.device_class;
        o["interfaces"] = std::move(triples);
        o["permission"] = d.permission;
        o["name"] = e.name;
        o["describe"] = e.describe;
        o["kinds"] = e.kinds;
        list.push_back(std::move(o));
    }
    ordered_json answer;
    answer["generation"] = generation;
    answer["devices"] = std::move(list);
    try {
        return answer.dump();
    } catch (const nlohmann::json::exception& e) {
        // Texts from a device that are not UTF-8 cannot be written.
        return fail(std::string("USB device list: ") + e.what());
    }
}

}  // namespace corvane::audio
