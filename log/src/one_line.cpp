#include <fmt/format.h>

#include "corvane/log/log.hpp"

namespace corvane::log {
namespace {

// The length of a character that breaks or hides a line, 0 for any other
// byte: C0 controls and DEL, C1 controls (U+0080..U+009F) and the Unicode line
// and paragraph separators (U+2028, U+2029) in their UTF-8 forms.
size_t control_at(std::string_view s, size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x20 || b == 0x7f) return 1;
    if (b == 0xc2 && i + 1 < s.size()) {
        const auto c = static_cast<unsigned char>(s[i + 1]);
        if (c >= 0x80 && c <= 0x9f) return 2;
    }
    if (b == 0xe2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80) {
        const auto c = static_cast<unsigned char>(s[i + 2]);
        if (c == 0xa8 || c == 0xa9) return 3;
    }
    return 0;
}

}  // namespace

bool is_one_line(std::string_view message) {
    for (size_t i = 0; i < message.size(); ++i)
        if (control_at(message, i)) return false;
    return true;
}

std::string one_line(std::string_view message) {
    std::string out;
    out.reserve(message.size());
    for (size_t i = 0; i < message.size();) {
        const size_t n = control_at(message, i);
        if (n == 0) {
            out += message[i++];
            continue;
        }
        const auto b = static_cast<unsigned char>(message[i]);
        if (b == '\n') out += "\\n";
        else if (b == '\r') out += "\\r";
        else if (b == '\t') out += "\\t";
        else if (n == 1) out += fmt::format("\\x{:02x}", b);
        else if (n == 2) out += fmt::format("\\u{:04x}", static_cast<unsigned char>(message[i + 1]));
        else out += fmt::format("\\u20{:02x}", static_cast<unsigned char>(message[i + 2]) - 0x80);
        i += n;
    }
    return out;
}

}  // namespace corvane::log
