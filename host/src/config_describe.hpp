// The reader's words for a found value and for a record's key list; the
// loader's notes reuse them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "corvane/host/config_value.hpp"

namespace corvane::host::detail {

// "integer `5`", "floating point `2300.0`", "string \"x\"", "boolean `true`",
// "null", "sequence", "map".
std::string describe(const ConfigValue& v);

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string expected_fields(const std::vector<std::string_view>& names);

}  // namespace corvane::host::detail
