// Hamlib's PTT types under the names its "ptt_type" configuration token takes.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace corvane::hamlib_binding {

// "None" 0, "RIG" 1, "DTR" 2, "RTS" 3, "Parallel" 4, "RIGMICDATA" 5,
// "CM108" 6, "GPIO" 7, "GPION" 8. Names compare exactly, case included.
std::optional<std::int32_t> ptt_type_from_name(std::string_view name);
std::optional<std::string_view> ptt_type_name(std::int32_t value);

}  // namespace corvane::hamlib_binding
