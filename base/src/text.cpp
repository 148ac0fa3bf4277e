/*
 * Decodes and encodes UTF-8, trims white space, quotes text for display and prints doubles without
 * an exponent. Validation, trimming and quoting all walk their input through next_utf8, which
 * moves the index on by at least one byte per call, so their loops end on malformed input too. The
 * float printers build on one another: format_float_point only adds to what format_float returns.
 * Nothing here keeps state between calls.
 */
#include "corvane/base/text.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace corvane::text {

bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

// Needs i < s.size(), since the first byte is read unchecked. Malformed input yields U+FFFD and
// skips one byte only, so decoding resumes at the very next byte and a valid character after a
// broken sequence is not swallowed.
char32_t next_utf8(std::string_view s, size_t& i) {
    auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    // Bytes 0x80 to 0xc1 cannot lead: they are continuations, or leads that could only spell
    // overlong ASCII.
    int len = b0 >= 0xf0 ? 4 : b0 >= 0xe0 ? 3 : b0 >= 0xc2 ? 2 : 0;
    if (len == 0 || b0 > 0xf4 || i + len > s.size()) {
        ++i;
        return 0xfffd;
    }
    // Keeps the lead byte's payload bits: the mask is 0x1f, 0x0f or 0x07 for lengths 2, 3 and 4.
    char32_t c = b0 & (0x7f >> len);
    for (int k = 1; k < len; ++k) {
        auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xc0) != 0x80) {
            ++i;
            return 0xfffd;
        }
        c = (c << 6) | (b & 0x3f);
    }
    // Indexed by sequence length; a smaller value is an overlong form. For example e0 80 af
    // decodes to 0x2f, below 0x800, and is refused.
    static constexpr char32_t min_for_len[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < min_for_len[len] || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)) {
        ++i;
        return 0xfffd;
    }
    i += len;
    return c;
}

bool valid_utf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        size_t start = i;
        char32_t c = next_utf8(s, i);
        // A decoding error advances one byte, while a genuine U+FFFD in the text takes three,
        // which tells the two apart.
        if (c == 0xfffd && !(i - start == 3 && s.substr(start, 3) == "\xef\xbf\xbd")) return false;
    }
    return true;
}

// Does not check c, so the caller must pass a valid code point. U+00E9 becomes c3 a9.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xc0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xe0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    }
}

std::string_view trim(std::string_view s) {
    size_t begin = 0;
    while (begin < s.size()) {
        size_t next = begin;
        if (!is_unicode_space(next_utf8(s, next))) break;
        begin = next;
    }
    size_t end = s.size();
    while (end > begin) {
        // step back to the start of the last character
        size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(s[start]) & 0xc0) == 0x80) --start;
        size_t probe = start;
        // The decoded character must end exactly at end. In "a" + space + 0x80 the step back lands
        // on the space, but probe stops before the stray byte, so nothing is cut.
        if (!is_unicode_space(next_utf8(s, probe)) || probe != end) break;
        end = start;
    }
    return s.substr(begin, end - begin);
}

namespace {
// Characters printed as \u{...}: controls and the invisible format characters.
bool printable(char32_t c) {
    if (c < 0x20 || (c >= 0x7f && c < 0xa0)) return false;
    if (c == 0xad || (c >= 0x200b && c <= 0x200f) || (c >= 0x2028 && c <= 0x202e) || (c >= 0x2060 && c <= 0x206f) ||
        c == 0xfeff || (c >= 0xfff9 && c <= 0xfffb))
        return false;
    if (c >= 0xe000 && c <= 0xf8ff) return false;  // private use
    // The mask ignores the plane, so U+1FFFE and U+1FFFF match as well as U+FFFE and U+FFFF.
    if ((c & 0xfffe) == 0xfffe) return false;      // noncharacters
    return true;
}
}  // namespace

std::string quoted(std::string_view s) {
    std::string out = "\"";
    for (size_t i = 0; i < s.size();) {
        size_t start = i;
        char32_t c = next_utf8(s, i);
        // Each continue goes on with the for loop, so these escapes bypass the printable test
        // below.
        switch (c) {
            case '"': out += "\\\""; continue;
            case '\\': out += "\\\\"; continue;
            case '\t': out += "\\t"; continue;
            case '\n': out += "\\n"; continue;
            case '\r': out += "\\r"; continue;
            case 0: out += "\\0"; continue;
            default: break;
        }
        if (printable(c)) out.append(s.substr(start, i - start));
        else out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(c));
    }
    out += '"';
    return out;
}

std::string format_float(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    // The shortest scientific form of a double takes at most 24 characters, so the conversion
    // cannot run out of room.
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string sci(buf, end);  // d.ddddde[+-]xx, shortest round-trip digits
    bool neg = sci[0] == '-';
    if (neg) sci.erase(0, 1);
    auto epos = sci.find('e');
    int exp = std::atoi(sci.c_str() + epos + 1);
    std::string digits;
    for (size_t i = 0; i < epos; ++i)
        if (sci[i] != '.') digits += sci[i];
    // value = 0.digits * 10^(exp+1)
    int point = exp + 1;
    std::string out;
    // point is where the decimal point falls within digits. 1e-5 has digits "1" and point -4,
    // giving "0." + "0000" + "1"; 123456.789 has point 6 and is split after "123456"; 1e21 has
    // point 22 and gains 21 zeros.
    if (point <= 0) {
        out = "0." + std::string(-point, '0') + digits;
    } else if (point >= static_cast<int>(digits.size())) {
        out = digits + std::string(point - digits.size(), '0');
    } else {
        out = digits.substr(0, point) + "." + digits.substr(point);
    }
    if (out == "0" || out.empty()) out = "0";
    return neg ? "-" + out : out;
}

std::string format_float_point(double v) {
    std::string out = format_float(v);
    // NaN and infinities also lack a point, but must stay as they are.
    if (std::isfinite(v) && out.find('.') == std::string::npos) out += ".0";
    return out;
}

std::string format_fixed(double v, int decimals) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    return fmt::format("{:.{}f}", v, decimals);
}

// Bytes from 0x80 up are left alone, so multi-byte UTF-8 characters survive unchanged.
std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (auto& ch : out)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return out;
}

std::string ascii_upper(std::string_view s) {
    std::string out(s);
    for (auto& ch : out)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    return out;
}

}  // namespace corvane::text
