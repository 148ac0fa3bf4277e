/*
 * Recognises and splits USB address texts of the form usb:VVVV:PPPP, with an optional /serial and
 * #port after the ids. The parser works from the back: it cuts off the port, then the serial, and
 * reads the two hex ids from what is left. is_usb_address looks at the prefix alone, so a text it
 * accepts can still fail to parse.
 */
#include "corvane/audio/usb/usb_address.hpp"

#include <charconv>

#include "corvane/base/text.hpp"

namespace corvane::audio {
namespace {

bool starts_with_usb(std::string_view t) { return t.size() >= 4 && text::ascii_lower(t.substr(0, 4)) == "usb:"; }

std::optional<std::uint16_t> four_hex(std::string_view s) {
    if (s.size() != 4) return std::nullopt;
    std::uint16_t v = 0;
    for (char c : s) {
        int d = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
        if (d < 0) return std::nullopt;
        // Four digits fit 16 bits exactly: 1a86 runs through 0x1, 0x1a and 0x1a8 to 0x1a86.
        v = static_cast<std::uint16_t>(v * 16 + d);
    }
    return v;
}

// A decimal u64; a leading "+" is allowed, nothing else around it.
std::optional<std::uint64_t> decimal(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // A value beyond 64 bits and trailing characters both refuse the text, so 12x gives no value
    // rather than 12.
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

}  // namespace

bool is_usb_address(std::string_view t) { return starts_with_usb(text::trim(t)); }

IoResult<UsbAddress> parse_usb_spec(std::string_view input) {
    const std::string t(text::trim(input));
    auto bad = [&](const char* why) { return io_error(IoKind::InvalidInput, t + ": " + why); };
    constexpr const char* kForm = "a USB device is usb:VVVV:PPPP";
    if (!starts_with_usb(t)) return bad(kForm);
    std::string_view rest = std::string_view(t).substr(4);
    UsbAddress a;
    // The last # is taken, so the serial may hold one itself: /A#B#2 is serial A#B, port 2.
    if (auto hash = rest.rfind('#'); hash != std::string_view::npos) {
        auto port = decimal(rest.substr(hash + 1));
        if (!port) return bad("the port after # is a number");
        a.port = *port;
        rest = rest.substr(0, hash);
    }
    if (auto slash = rest.find('/'); slash != std::string_view::npos) {
        auto serial = rest.substr(slash + 1);
        // A bare trailing slash leaves the serial unset, which find_usb_device takes as a match
        // for any serial.
        if (!serial.empty()) a.serial = std::string(serial);
        rest = rest.substr(0, slash);
    }
    auto colon = rest.find(':');
    if (colon == std::string_view::npos) return bad(kForm);
    auto vid = four_hex(rest.substr(0, colon));
    auto pid = four_hex(rest.substr(colon + 1));
    if (!vid || !pid) return bad("the USB id is VVVV:PPPP, 4 hex digits each (e.g. usb:1a86:7523)");
    a.vid = *vid;
    a.pid = *pid;
    return a;
}

}  // namespace corvane::audio
