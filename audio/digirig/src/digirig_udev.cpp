// The USB devices of the kernel's tree through udev, each with the sound
// cards and serial ports that hang off it (found from the card's and the
// port's side: their nearest usb_device ancestor).
#include <libudev.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "corvane/audio/digirig/digirig.hpp"

#include "corvane/audio/ports/udev_ptr.hpp"

namespace corvane::audio {
namespace {

std::string text_or_empty(const char* v) {
    std::string s = v ? v : "";
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}
std::string attr(udev_device* d, const char* name) { return text_or_empty(udev_device_get_sysattr_value(d, name)); }

// Calls `each` with every device of a subsystem, in udev's order.
template <class F>
void for_each_device(udev* u, const char* subsystem, F&& each) {
    UdevPtr<udev_enumerate> en(udev_enumerate_new(u));
    if (!en || udev_enumerate_add_match_subsystem(en.get(), subsystem) < 0 || udev_enumerate_scan_devices(en.get()) < 0)
        return;
    udev_list_entry* entry;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(en.get())) {
        UdevPtr<udev_device> d(udev_device_new_from_syspath(u, udev_list_entry_get_name(entry)));
        if (d) each(d.get());
    }
}

// The usb_device a card or port belongs to (its interface's parent); it
// lives as long as the child does.
udev_device* usb_device_of(udev_device* child) {
    return udev_device_get_parent_with_subsystem_devtype(child, "usb", "usb_device");
}

}  // namespace

std::vector<UsbNode> udev_usb_nodes() {
    UdevPtr<udev> u(udev_new());
    if (!u) return {};
    std::vector<UsbNode> nodes;
    std::map<std::string, size_t> by_syspath;
    for_each_device(u.get(), "usb", [&](udev_device* d) {
        const char* type = udev_device_get_devtype(d);
        if (!type || std::strcmp(type, "usb_device") != 0) return;  // interfaces are parts of a device
        UsbNode n;
        n.instance = text_or_empty(udev_device_get_sysname(d));
        if (auto* p = udev_device_get_parent(d)) n.parent = text_or_empty(udev_device_get_sysname(p));
        n.name = attr(d, "product");
        n.vid = static_cast<std::uint16_t>(std::strtoul(attr(d, "idVendor").c_str(), nullptr, 16));
        n.pid = static_cast<std::uint16_t>(std::strtoul(attr(d, "idProduct").c_str(), nullptr, 16));
        by_syspath[udev_device_get_syspath(d)] = nodes.size();
        nodes.push_back(std::move(n));
    });
    auto owner = [&](udev_device* child) -> UsbNode* {
        auto* dev = usb_device_of(child);
        if (!dev) return nullptr;
        auto it = by_syspath.find(udev_device_get_syspath(dev));
        return it == by_syspath.end() ? nullptr : &nodes[it->second];
    };
    for_each_device(u.get(), "sound", [&](udev_device* d) {
        std::string sysname = text_or_empty(udev_device_get_sysname(d));
        if (!sysname.starts_with("card")) return;  // the card itself, not its PCMs and controls
        auto* node = owner(d);
        if (!node) return;
        if (auto id = attr(d, "id"); !id.empty()) node->card_refs.push_back(id);
        node->card_refs.push_back(sysname.substr(4));
    });
    for_each_device(u.get(), "tty", [&](udev_device* d) {
        auto* node = owner(d);
        const char* devnode = udev_device_get_devnode(d);
        if (node && devnode) node->ttys.emplace_back(devnode);
    });
    return nodes;
}

}  // namespace corvane::audio
