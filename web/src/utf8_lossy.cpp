/*
 * Copies text while replacing malformed UTF-8 with U+FFFD, so the result is valid UTF-8 whatever
 * bytes come in. One pass reads a lead byte, derives how many continuation bytes must follow and
 * which range the first may have, then keeps or replaces the sequence.
 */
#include "corvane/web/utf8_lossy.hpp"

namespace corvane::web {

std::string utf8_lossy(std::string_view s) {
    static constexpr char kReplacement[] = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    const size_t n = s.size();
    while (i < n) {
        auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
            ++i;
            continue;
        }
        int need = 0;
        // The narrowed ranges shut out overlong forms (after E0 and F0), surrogates (after ED) and
        // values above U+10FFFF (after F4).
        unsigned char lo = 0x80, hi = 0xBF;  // range of the first continuation byte
        if (b >= 0xC2 && b <= 0xDF) need = 1;
        else if (b == 0xE0) need = 2, lo = 0xA0;
        else if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) need = 2;
        else if (b == 0xED) need = 2, hi = 0x9F;
        else if (b == 0xF0) need = 3, lo = 0x90;
        else if (b >= 0xF1 && b <= 0xF3) need = 3;
        else if (b == 0xF4) need = 3, hi = 0x8F;
        if (need == 0) {
            out += kReplacement;
            ++i;
            continue;
        }
        size_t j = i + 1;
        int got = 0;
        while (got < need && j < n) {
            auto c = static_cast<unsigned char>(s[j]);
            unsigned char l = got == 0 ? lo : 0x80, h = got == 0 ? hi : 0xBF;
            if (c < l || c > h) break;
            ++j;
            ++got;
        }
        if (got == need) out.append(s.substr(i, j - i));
        else out += kReplacement;
        // The byte that broke a sequence is not consumed: E2 82 41 gives one replacement for E2
        // 82, then "A".
        i = j;
    }
    return out;
}

}  // namespace corvane::web
