#include "corvane/audio/ptt/cm108_ptt.hpp"

#include <fmt/format.h>

#include "corvane/audio/ptt/serial_ptt.hpp"
#include "corvane/audio/usb/usb_lines.hpp"
#include "corvane/base/text.hpp"

namespace corvane::audio {
namespace {

// A "usb:" card goes through the USB access facility (none here: such cards
// are answered as not reachable); any other path through the HID library.
IoResult<std::unique_ptr<HidDevice>> open_card(const std::string& path, HidBackend& hid) {
    if (!names_usb_device(path)) return open_hid_path(path, hid);
    return usb_hid_output(TRY(open_usb_hid(path)));
}

}  // namespace

std::vector<std::uint8_t> cm108_report(std::uint8_t gpio, bool on) {
    auto mask = static_cast<std::uint8_t>(1u << (gpio - 1));
    return {0x00, 0x00, static_cast<std::uint8_t>(on ? mask : 0x00), mask, 0x00};
}

IoResult<std::unique_ptr<Cm108Ptt>> Cm108Ptt::open(const std::string& device, std::uint8_t gpio, double lead,
                                                   double tail, HidBackend& hid) {
    if (auto pin = check_cm108_gpio(gpio); !pin.ok()) return io_error(IoKind::InvalidInput, pin.error());
    auto setting = parse_cm108_device(device);
    if (!setting.ok()) return io_error(IoKind::InvalidInput, setting.error());
    std::string path;
    if (auto* named = std::get_if<Cm108Path>(&*setting)) {
        path = named->path;
    } else {
        auto found = find_cm108_card(*setting, list_hid_devices(hid));
        if (!found.ok()) return io_error(IoKind::NotFound, found.error());
        path = std::move(found).value();
    }
    auto dev = open_card(path, hid);
    if (!dev.ok()) return std::move(dev).take_error();
    std::unique_ptr<Cm108Ptt> ptt(new Cm108Ptt(path, std::move(dev).value(), gpio, lead, tail));
    if (auto released = ptt->write_report(false); !released.ok()) {
        ptt->dev_.reset();  // closed without the drop's second report: the card refused the first
        return std::move(released).take_error();
    }
    return ptt;
}

Cm108Ptt::~Cm108Ptt() { release(); }

IoStatus Cm108Ptt::write_report(bool on) {
    auto r = dev_->write(cm108_report(gpio_, on));
    if (!r.ok()) return io_error(r.kind(), "HID report: " + r.error());
    keyed_ = on;
    return {};
}

IoStatus Cm108Ptt::key(bool on) { return write_report(on); }

void Cm108Ptt::release() {
    if (!dev_) return;
    auto r = write_report(false);
    (void)r;  // going away or tidying up: the operator already has the error that led here
}

std::string Cm108Ptt::describe() const {
    return fmt::format("CM108 GPIO{} on {} (lead {:.3f} s, tail {:.3f} s)", gpio_, label_, lead_, tail_);
}

IoResult<std::string> Cm108Ptt::status() {
    if (keyed_) return fmt::format("{}: GPIO{} keyed now (not touched)", label_, gpio_);
    if (auto r = write_report(false); !r.ok()) return std::move(r).take_error();
    return fmt::format("{}: GPIO{} released (the device took the report)", label_, gpio_);
}

}  // namespace corvane::audio
