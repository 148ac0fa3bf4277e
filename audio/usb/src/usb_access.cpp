/*
 * Turns an address text such as usb:1a86:7523 into an opened device, or into a claimed HID
 * interface that reports can be written to. The text is parsed, matched against the provider's
 * device list, and the device is opened and its descriptors decoded; the first step that fails
 * ends the chain and its error is returned. The overloads without a provider argument take it from
 * the mutex-guarded slot, the others from the caller.
 */
#include "corvane/audio/usb/usb_access.hpp"

#include <fmt/format.h>

#include "corvane/mutex.hpp"

namespace corvane::audio {
namespace {

Mutex g_slot_mu;
std::shared_ptr<UsbProvider> g_slot GUARDED_BY(g_slot_mu);  // stays empty: the program has no USB access facility

}  // namespace

std::shared_ptr<UsbProvider> usb_provider() {
    MutexLock lock(g_slot_mu);
    return g_slot;
}

bool has_usb_provider() { return usb_provider() != nullptr; }

std::vector<UsbDevice> list_usb_devices() {
    auto p = usb_provider();
    return p ? p->list_devices() : std::vector<UsbDevice>{};
}

IoResult<OpenedUsbDevice> open_usb_device(std::string_view text) { return open_usb_device(text, usb_provider()); }

// The text is parsed before the provider is checked, so a malformed address gives InvalidInput
// even where USB is not reachable.
IoResult<OpenedUsbDevice> open_usb_device(std::string_view text, const std::shared_ptr<UsbProvider>& provider) {
    auto addr = TRY(parse_usb_spec(text));
    if (!provider)
        return io_error(IoKind::Unsupported, "USB devices by usb:VVVV:PPPP are not reachable on this platform");
    auto device = TRY(find_usb_device(addr, provider->list_devices()));
    auto handle = TRY(provider->open(device));
    auto descriptors = TRY(parse_usb_descriptors(TRY(handle->descriptors())));
    return OpenedUsbDevice{std::move(device), std::move(descriptors), std::move(handle)};
}

IoResult<UsbHidDevice> open_usb_hid(std::string_view text) { return open_usb_hid(text, usb_provider()); }

IoResult<UsbHidDevice> open_usb_hid(std::string_view text, const std::shared_ptr<UsbProvider>& provider) {
    auto addr = TRY(parse_usb_spec(text));
    auto opened = TRY(open_usb_device(text, provider));
    // The number after # is a position in this list, not an interface number: with HID interfaces
    // 0 and 3, #1 claims interface 3. Only alternate setting 0 is taken, so that an interface with
    // several settings counts once.
    std::vector<std::uint8_t> hid;
    for (const auto& i : opened.descriptors.interfaces)
        if (i.alternate == 0 && i.iclass == 3) hid.push_back(i.number);
    if (addr.port >= hid.size())
        return io_error(IoKind::NotFound,
                        fmt::format("{}: no HID interface {}", describe_usb_device(opened.device), addr.port));
    std::uint8_t number = hid[addr.port];
    TRY(opened.handle->claim_interface(number));
    return UsbHidDevice{usb_device_address(opened.device), std::move(opened.handle), number};
}

IoStatus usb_hid_write_report(const UsbHidDevice& dev, std::span<const std::uint8_t> report) {
    if (report.empty()) return {};
    std::uint8_t id = report[0];
    // Report id 0 stands for no id and is not sent: {0, 1, 2} sends 1, 2 with wValue 0x0200, while
    // {5, 1} sends both bytes with 0x0205.
    auto data = id == 0 ? report.subspan(1) : report;
    constexpr std::uint8_t kClassInterfaceOut = 0x21, kSetReport = 0x09;
    auto sent = dev.handle->control_out(usb_setup(kClassInterfaceOut, kSetReport, 0x0200 + id, dev.interface), data,
                                        std::chrono::milliseconds(500));
    if (!sent.ok()) {
        auto e = std::move(sent).take_error();
        return IoError(e.kind, fmt::format("{}: HID report: {}", dev.name, e.text), e.os_code);
    }
    if (*sent != data.size())
        return io_error(IoKind::Other,
                        fmt::format("{}: HID report: {} of {} bytes sent", dev.name, *sent, data.size()));
    return {};
}

}  // namespace corvane::audio
