/*
 * Copies a C string as valid UTF-8, replacing broken sequences while reading, then trims both
 * ends; a null pointer gives an empty string.
 */
#include "corvane/hamlib_binding/cstr.hpp"

#include <string_view>

#include "corvane/base/text.hpp"

namespace corvane::hamlib_binding {

std::string cstr_to_string(const char* s) {
    if (s == nullptr) return {};
    std::string_view raw(s);
    std::string utf8;
    utf8.reserve(raw.size());
    for (size_t i = 0; i < raw.size();) text::append_utf8(utf8, text::next_utf8(raw, i));
    return std::string(text::trim(utf8));
}

}  // namespace corvane::hamlib_binding
