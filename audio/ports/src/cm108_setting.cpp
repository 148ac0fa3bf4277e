/*
 * Turns the text of a CM108 card setting into one of three forms, any card, a USB id or a device
 * path, and checks the GPIO pin number. Only text shaped like an id can be refused; other
 * non-blank text is kept as a path.
 */
#include "corvane/audio/ports/cm108_setting.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "corvane/base/text.hpp"

namespace corvane::audio {
namespace {

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool all_hex(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), is_hex_digit); }

}  // namespace

// Folds the digits from the left: 0d8c goes 0, 13, 216, 3468, which is 0x0d8c. Four digits reach
// 0xffff at most, so the 16-bit value cannot overflow.
std::optional<std::uint16_t> parse_usb_id(std::string_view text) {
    if (text.size() != 4 || !all_hex(text)) return std::nullopt;
    std::uint16_t value = 0;
    for (char c : text) {
        int digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        value = static_cast<std::uint16_t>(value * 16 + digit);
    }
    return value;
}

Result<Cm108Setting> parse_cm108_device(std::string_view raw) {
    std::string_view text = text::trim(raw);
    if (text.empty()) return Cm108Setting{Cm108Any{}};
    auto colon = text.find(':');
    if (colon != std::string_view::npos) {
        auto before = text.substr(0, colon);
        auto after = text.substr(colon + 1);
        // Both halves must be hex before their length counts: d8c:12 is an error, while 0d8c: has
        // an empty half and stays a path.
        if (all_hex(before) && all_hex(after)) {
            auto vid = parse_usb_id(before);
            auto pid = parse_usb_id(after);
            if (!vid || !pid)
                return fail(
                    fmt::format("{}: a USB id is VID:PID, 4 hex digits each (e.g. 0d8c:0012)", text::quoted(text)));
            return Cm108Setting{Cm108UsbId{*vid, *pid}};
        }
    }
    return Cm108Setting{Cm108Path{std::string(text)}};
}

Status check_cm108_gpio(std::uint8_t gpio) {
    if (gpio >= 1 && gpio <= 8) return {};
    return fail(fmt::format("GPIO {} (1-8)", gpio));
}

}  // namespace corvane::audio
