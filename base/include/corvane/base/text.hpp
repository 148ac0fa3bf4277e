// Text and number forms shared by every area: operator messages print values
// the same way wherever they come from.
#pragma once

#include <string>
#include <string_view>

namespace corvane::text {

// Removes Unicode white space (the White_Space property) from both ends.
std::string_view trim(std::string_view s);
bool is_unicode_space(char32_t c);

// The quoted form of a text: between double quotes; \" \\ \t \n \r \0 escaped,
// other non-printable characters as \u{hex}; everything else as it is.
std::string quoted(std::string_view s);

// Shortest decimal that reads back as the same double, never with an exponent
// and without a fraction when whole: 301.0 -> "301", 2.5 -> "2.5", NaN -> "NaN",
// infinities -> "inf" / "-inf".
std::string format_float(double v);

// The same digits, but a finite whole number keeps a decimal point: 2300.0 ->
// "2300.0", -0.0 -> "-0.0", 0.115 -> "0.115"; NaN and the infinities as above.
// The form of floats in the configuration reader's messages and in TOML text.
std::string format_float_point(double v);

// A double with a fixed number of decimals, ties to even as the exact binary
// value gives them ("{:.0}", "{:.1}").
std::string format_fixed(double v, int decimals);

std::string ascii_lower(std::string_view s);
std::string ascii_upper(std::string_view s);

// Decodes one UTF-8 character at s[i]; advances i. Invalid bytes give U+FFFD
// and advance by one.
char32_t next_utf8(std::string_view s, size_t& i);
bool valid_utf8(std::string_view s);
void append_utf8(std::string& out, char32_t c);

}  // namespace corvane::text
