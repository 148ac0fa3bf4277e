/*
 * Turns base64 text into bytes by shifting six bits per character into an accumulator and taking a
 * byte out whenever eight or more are held. Blanks, tabs and line breaks are skipped, while a byte
 * outside the alphabet ends the call with an error.
 */
#include <fmt/format.h>

#include "corvane/modem_dsp/table_set.hpp"

namespace corvane::modem_dsp {

Result<std::vector<uint8_t>> base64_decode(std::string_view text) {
    std::vector<uint8_t> out;
    if (text.size() >= 4) out.reserve(text.size() / 4 * 3);
    uint32_t acc = 0;
    int held = 0;  // bits in acc
    bool padding = false;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        int v;
        if (c >= 'A' && c <= 'Z') {
            v = c - 'A';
        } else if (c >= 'a' && c <= 'z') {
            v = c - 'a' + 26;
        } else if (c >= '0' && c <= '9') {
            v = c - '0' + 52;
        } else if (c == '+') {
            v = 62;
        } else if (c == '/') {
            v = 63;
        } else if (c == '\t' || c == '\n' || c == '\r' || c == ' ') {
            continue;
        } else if (c == '=') {
            padding = true;
            continue;
        } else {
            return fail(fmt::format("base64: unexpected byte {:#04x}", c));
        }
        if (padding) return fail("base64: data after the padding");
        // For "TW" the values 19 and 22 make 1238 in 12 bits: 77 goes out and the low four bits,
        // 6, wait for the next character.
        acc = (acc << 6) | static_cast<uint32_t>(v);
        held += 6;
        if (held >= 8) {
            held -= 8;
            out.push_back(static_cast<uint8_t>(acc >> held));
            // Dropping the bits already sent keeps acc below 2^held.
            acc &= (1u << held) - 1;
        }
    }
    // Leftover bits are dropped unchecked: padding is optional.
    return out;
}

}  // namespace corvane::modem_dsp
