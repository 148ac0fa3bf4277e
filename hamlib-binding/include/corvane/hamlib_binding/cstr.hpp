// Every text the binding takes from Hamlib passes through here.
#pragma once

#include <string>

namespace corvane::hamlib_binding {

// The bytes up to the NUL as UTF-8 (invalid sequences become U+FFFD), trimmed
// of Unicode white space at both ends; a null pointer gives an empty text.
std::string cstr_to_string(const char* s);

}  // namespace corvane::hamlib_binding
