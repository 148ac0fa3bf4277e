/*
 * Finds the serial ports through udev and gives each a short description. udev_serial_ports walks
 * the tty subsystem, drops the entries with no hardware behind them and notes the bus;
 * describe_port turns those facts into text, and list_serial_ports joins the two and sorts.
 * Handles in UdevPtr are released on every way out, whereas parent devices and strings from udev
 * are borrowed from their device.
 */
#include "corvane/audio/ports/serial_ports.hpp"

#include <fmt/format.h>
#include <libudev.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "corvane/audio/ports/udev_ptr.hpp"

namespace corvane::audio {
namespace {

// Sysfs values usually end in a newline, which would spoil the comparison with 0 in is_real_port
// and the description text. A missing attribute gives an empty string, which hex16 turns into 0.
std::string attr(udev_device* d, const char* name) {
    const char* v = udev_device_get_sysattr_value(d, name);
    if (!v) return {};
    std::string s(v);
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

std::uint16_t hex16(const std::string& s) {
    unsigned long v = std::strtoul(s.c_str(), nullptr, 16);
    return static_cast<std::uint16_t>(v);
}

bool has_ancestor(udev_device* d, const char* subsystem) {
    for (auto* p = udev_device_get_parent(d); p; p = udev_device_get_parent(p)) {
        const char* s = udev_device_get_subsystem(p);
        if (s && std::strcmp(s, subsystem) == 0) return true;
    }
    return false;
}

// A port the kernel lists, or a real one? Virtual terminals, ptys and the
// console have no parent device; an 8250 port with no UART behind it has
// type 0.
bool is_real_port(udev_device* tty) {
    if (!udev_device_get_parent(tty)) return false;
    const char* name = udev_device_get_sysname(tty);
    if (name && std::strncmp(name, "ttyS", 4) == 0) {
        auto type = attr(tty, "type");
        return !type.empty() && type != "0";
    }
    return true;
}

}  // namespace

std::string describe_port(const PortFacts& f) {
    switch (f.bus) {
        case PortFacts::Bus::Usb: {
            auto text = fmt::format("USB {:04x}:{:04x}", f.vid, f.pid);
            // The maker's name is used only when the product is empty: with both set, 1a86:7523
            // gives USB 1a86:7523 USB-SERIAL CH340.
            const std::string& extra = !f.product.empty() ? f.product : f.manufacturer;
            if (!extra.empty()) text += " " + extra;
            return text;
        }
        case PortFacts::Bus::Pci: return "PCI";
        case PortFacts::Bus::Bluetooth: return "Bluetooth";
        case PortFacts::Bus::Other: return {};
    }
    return {};
}

void sort_port_entries(std::vector<PortListEntry>& entries) {
    std::stable_sort(entries.begin(), entries.end(), [](const PortListEntry& a, const PortListEntry& b) {
        if (a.name != b.name) return a.name < b.name;  // std::string compares as unsigned bytes
        return a.description < b.description;
    });
}

// When udev cannot be reached or scanned the list is empty, just as with no ports, and nothing is
// reported.
std::vector<PortFacts> udev_serial_ports() {
    std::vector<PortFacts> out;
    UdevPtr<udev> u(udev_new());
    if (!u) return out;
    UdevPtr<udev_enumerate> en(udev_enumerate_new(u.get()));
    if (!en) return out;
    udev_enumerate_add_match_subsystem(en.get(), "tty");
    if (udev_enumerate_scan_devices(en.get()) < 0) return out;
    udev_list_entry* item;
    udev_list_entry_foreach(item, udev_enumerate_get_list_entry(en.get())) {
        UdevPtr<udev_device> dev(udev_device_new_from_syspath(u.get(), udev_list_entry_get_name(item)));
        if (!dev) continue;
        const char* node = udev_device_get_devnode(dev.get());
        if (!node || !is_real_port(dev.get())) continue;
        PortFacts f;
        f.name = node;
        // The order matters: a USB controller often sits on PCI itself, so a USB adapter can have
        // a pci ancestor too and would be called PCI if that were asked first. usb is borrowed
        // from dev and must not be unreferenced.
        if (auto* usb = udev_device_get_parent_with_subsystem_devtype(dev.get(), "usb", "usb_device")) {
            f.bus = PortFacts::Bus::Usb;
            f.vid = hex16(attr(usb, "idVendor"));
            f.pid = hex16(attr(usb, "idProduct"));
            f.product = attr(usb, "product");
            f.manufacturer = attr(usb, "manufacturer");
        } else if (has_ancestor(dev.get(), "bluetooth")) {
            f.bus = PortFacts::Bus::Bluetooth;
        } else if (has_ancestor(dev.get(), "pci")) {
            f.bus = PortFacts::Bus::Pci;
        }
        out.push_back(std::move(f));
    }
    return out;
}

std::vector<PortListEntry> list_serial_ports() {
    std::vector<PortListEntry> out;
    for (const auto& f : udev_serial_ports()) out.push_back({f.name, describe_port(f)});
    sort_port_entries(out);
    return out;
}

// ordered_json keeps insertion order, so the order of these lines is the order of the output.
nlohmann::ordered_json trusdx_candidate_json(const TrusdxCandidate& c) {
    nlohmann::ordered_json j;
    j["name"] = c.name;
    j["desc"] = c.desc;
    j["allowed"] = c.allowed;
    j["usb_path"] = c.usb_path;
    j["label"] = c.label;
    return j;
}

}  // namespace corvane::audio
