/*
 * Lists serial ports, USB devices and sound devices for the page, and checks or keys a truSDX. The
 * lists are joins: a serial port is matched with a USB device by address to learn its permission,
 * and sound cards are matched with the USB tree to find Digirigs. The overloads that take their
 * sources as arguments do the work, and the shorter ones feed them the system's.
 */
#include "corvane/host/webapi_usb.hpp"

#include "corvane/audio/sound/device_list.hpp"
#include "corvane/audio/trusdx/trusdx.hpp"
#include "corvane/audio/usb/usb_access.hpp"
#include "corvane/base/text.hpp"
#include "corvane/host/config.hpp"
#include "corvane/host/webapi_devices.hpp"

namespace corvane::host::webapi {
namespace {

constexpr std::string_view kNotAllowed = " [not yet allowed]";
constexpr const char* kDash = " \u2014 ";

// The search resumes where the text was cut, since the rest has moved up to that place: "A [not
// yet allowed] B [not yet allowed]" becomes "A B".
std::string without_not_allowed(std::string desc) {
    for (auto at = desc.find(kNotAllowed); at != std::string::npos; at = desc.find(kNotAllowed, at))
        desc.erase(at, kNotAllowed.size());
    return desc;
}

}  // namespace

std::string usb_permission_label(const std::string& name, const std::string& desc, bool allowed) {
    std::string label = name;
    if (!desc.empty()) label += kDash + desc;
    // The dash is made a std::string first because two character pointers cannot be added.
    if (!allowed) label += std::string(kDash) + "needs permission, tap to allow";
    return label;
}

std::vector<audio::TrusdxCandidate> list_trusdx(const std::vector<audio::PortListEntry>& ports,
                                                const std::vector<audio::UsbDevice>& usb) {
    std::vector<audio::TrusdxCandidate> out;
    for (const auto& p : ports) {
        // A port starts as allowed with no USB path, and stays so when no USB device has its
        // address.
        audio::TrusdxCandidate c{p.name, without_not_allowed(p.description), true, "", ""};
        for (const auto& d : usb)
            if (audio::usb_device_address(d) == p.name) {
                c.allowed = d.permission;
                c.usb_path = d.path;
                break;
            }
        // The label depends on the permission, so it is built after the search above.
        c.label = usb_permission_label(c.name, c.desc, c.allowed);
        out.push_back(std::move(c));
    }
    return out;
}

// The candidates keep the natural order in which list_serial sorts the ports.
std::vector<audio::TrusdxCandidate> list_trusdx() { return list_trusdx(list_serial(), audio::list_usb_devices()); }

Result<std::string> usb_devices() {
    std::vector<audio::UsbDeviceEntry> entries;
    for (const auto& d : audio::list_usb_devices()) entries.push_back(audio::usb_device_entry(d));
    // The generation belongs to a USB access facility; there is none.
    return audio::usb_devices_json(entries, 0);
}

// A blank port is refused before the radio is tried; without key the transmitter is not asked to
// key.
Result<std::string> test_trusdx(const std::string& port, bool key) {
    std::string name(text::trim(port));
    if (name.empty()) return fail("no serial port chosen");
    if (key) return audio::trusdx_ptt_test(name, 1.0).to_result();
    return audio::trusdx_check(name).to_result();
}

std::vector<audio::DeviceEntry> list_devices(const std::string& backend, audio::AudioHost& host,
                                             const std::function<std::vector<audio::UsbNode>()>& tree) {
    const std::string system(kSystemAudioBackend);
    auto cards = audio::list_audio_devices(host);
    std::vector<audio::DeviceEntry> out;
    // The cards are copied, not moved, because the Digirig search below still reads them. Another
    // backend gets no plain cards, but the Digirigs are looked for and appended whatever the
    // backend.
    if (backend == system) out = cards;
    auto [digi_cards, serials] = audio::find_digirigs(system, cards, tree());
    for (const auto& d : audio::mark_digirig_devices(digi_cards, serials))
        out.push_back({"digirig", "Digirig " + std::to_string(d.n), audio::digirig_json(d)});
    return out;
}

std::vector<audio::DeviceEntry> list_devices(const std::string& backend) {
    return list_devices(backend, audio::system_audio_host(), audio::udev_usb_nodes);
}

}  // namespace corvane::host::webapi
