/*
 * Translates between Hamlib's PTT type numbers and their setting names by searching one fixed
 * table in either direction.
 */
#include "corvane/hamlib_binding/ptt_type.hpp"

#include <array>

#include <hamlib/rig.h>

namespace corvane::hamlib_binding {
namespace {

struct PttTypeRow {
    std::int32_t value;
    std::string_view name;
};

// The names Hamlib's "ptt_type" token accepts, by Hamlib's own values.
constexpr std::array<PttTypeRow, 9> ptt_types{{
    {RIG_PTT_NONE, "None"},
    {RIG_PTT_RIG, "RIG"},
    {RIG_PTT_SERIAL_DTR, "DTR"},
    {RIG_PTT_SERIAL_RTS, "RTS"},
    {RIG_PTT_PARALLEL, "Parallel"},
    {RIG_PTT_RIG_MICDATA, "RIGMICDATA"},
    {RIG_PTT_CM108, "CM108"},
    {RIG_PTT_GPIO, "GPIO"},
    {RIG_PTT_GPION, "GPION"},
}};

}  // namespace

// The match is exact, case included: "RIG" gives RIG_PTT_RIG, "rig" gives nullopt.
std::optional<std::int32_t> ptt_type_from_name(std::string_view name) {
    for (const auto& row : ptt_types)
        if (row.name == name) return row.value;
    return std::nullopt;
}

// The view points at a string literal, so it stays valid for the whole run.
std::optional<std::string_view> ptt_type_name(std::int32_t value) {
    for (const auto& row : ptt_types)
        if (row.value == value) return row.name;
    return std::nullopt;
}

}  // namespace corvane::hamlib_binding
