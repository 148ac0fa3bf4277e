// Bytes to text with every invalid UTF-8 sequence replaced by U+FFFD, one
// replacement per maximal invalid subpart (the rule browsers follow).
#pragma once

#include <string>
#include <string_view>

namespace corvane::web {

std::string utf8_lossy(std::string_view bytes);

}  // namespace corvane::web
