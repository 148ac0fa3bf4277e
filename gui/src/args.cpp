/*
 * Turns the JSON payload of a command call into typed C++ values, or into one error sentence that
 * names the key and the command. The typed readers all go through `lookup`, which finds the key,
 * then check the JSON type themselves and copy or convert the value. The unsigned integer readers
 * and the elements of `bytes` share `whole` for the range check. Wording comes from
 * `json_mismatch` for a wrong type and `json_out_of_range` for a number that does not fit, and
 * `refuse` puts the key and command in front.
 */
#include "corvane/gui/args.hpp"

#include <fmt/format.h>

#include <limits>

#include "corvane/base/text.hpp"
#include "corvane/gui/app_handle.hpp"

namespace corvane::gui {
namespace {

std::string describe(const nlohmann::json& v) {
    switch (v.type()) {
        case nlohmann::json::value_t::null: return "null";
        case nlohmann::json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
        case nlohmann::json::value_t::number_integer: return fmt::format("integer `{}`", v.get<std::int64_t>());
        case nlohmann::json::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<std::uint64_t>());
        case nlohmann::json::value_t::number_float: {
            // A whole float keeps its ".0" so that 8320.0 reads as what was refused.
            std::string n = text::format_float(v.get<double>());
            // Digits and a minus sign alone mean the text has no point or exponent; a form such as
            // "1e+20" is left as it is.
            if (n.find_first_not_of("-0123456789") == std::string::npos) n += ".0";
            return fmt::format("floating point `{}`", n);
        }
        case nlohmann::json::value_t::string: return "string " + text::quoted(v.get_ref<const std::string&>());
        case nlohmann::json::value_t::array: return "sequence";
        case nlohmann::json::value_t::object: return "map";
        default: return "value";
    }
}

// A whole number of the given range: JSON integer tokens only, so 8320.0 and
// 8320.5 are refused alike.
template <class U>
Result<U> whole(const nlohmann::json& v, std::string_view expected, std::string& detail) {
    // Must come before the next test, because `is_number_integer` is true for unsigned values too,
    // and reading one above the signed 64-bit maximum as `int64_t` would change its value.
    if (v.is_number_unsigned()) {
        auto n = v.get<std::uint64_t>();
        if (n <= std::numeric_limits<U>::max()) return static_cast<U>(n);
        detail = json_out_of_range(v, expected);
        return fail(detail);
    }
    if (v.is_number_integer()) {
        auto n = v.get<std::int64_t>();
        // The sign is tested before the cast: -1 cast to `uint64_t` would become the largest value
        // instead of a negative one to refuse.
        if (n >= 0 && static_cast<std::uint64_t>(n) <= std::numeric_limits<U>::max()) return static_cast<U>(n);
        detail = json_out_of_range(v, expected);
        return fail(detail);
    }
    detail = json_mismatch(v, expected);
    return fail(detail);
}

}  // namespace

std::string json_mismatch(const nlohmann::json& got, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", describe(got), expected);
}

std::string json_out_of_range(const nlohmann::json& got, std::string_view expected) {
    return fmt::format("invalid value: {}, expected {}", describe(got), expected);
}

Error Args::refuse(std::string_view key, std::string_view detail) const {
    return fail(fmt::format("invalid args `{}` for command `{}`: {}", key, call_.name, detail));
}

// The pointer returned leads into the call's own payload, so it must not outlive the call. Null
// comes back only when `optional` is set and the key is absent or the JSON is not an object; an
// empty key or a bytes payload is refused even then. A key present with JSON null counts as found.
Result<const nlohmann::json*> Args::lookup(std::string_view key, bool optional) const {
    if (key.empty())
        return refuse(key,
                      fmt::format("command {} has an argument with no name with a non-optional value", call_.name));
    const auto* object = std::get_if<nlohmann::json>(&call_.payload);
    if (!object)
        return refuse(key, fmt::format("command {} expected a value for key {} but the IPC call used a bytes "
                                       "payload",
                                       call_.name, key));
    if (object->is_object()) {
        auto it = object->find(key);
        if (it != object->end()) return &*it;
    }
    if (optional) return static_cast<const nlohmann::json*>(nullptr);
    return refuse(key, fmt::format("command {} missing required key {}", call_.name, key));
}

Result<std::string> Args::text(std::string_view key) const {
    auto v = TRY(lookup(key));
    if (!v->is_string()) return refuse(key, json_mismatch(*v, "a string"));
    return v->get<std::string>();
}

Result<bool> Args::flag(std::string_view key) const {
    auto v = TRY(lookup(key));
    if (!v->is_boolean()) return refuse(key, json_mismatch(*v, "a boolean"));
    return v->get<bool>();
}

Result<std::optional<bool>> Args::opt_flag(std::string_view key) const {
    auto v = TRY(lookup(key, true));
    // An absent key and an explicit null both give an empty optional, so callers cannot tell them
    // apart.
    if (!v || v->is_null()) return std::optional<bool>();
    if (!v->is_boolean()) return refuse(key, json_mismatch(*v, "a boolean"));
    return std::optional<bool>(v->get<bool>());
}

Result<std::uint8_t> Args::u8(std::string_view key) const {
    auto v = TRY(lookup(key));
    std::string detail;
    auto r = whole<std::uint8_t>(*v, "u8", detail);
    // `whole` knows neither key nor command, so its bare detail is wrapped here: 256 ends in
    // "invalid value: integer `256`, expected u8".
    if (!r.ok()) return refuse(key, detail);
    return r;
}

Result<std::uint16_t> Args::u16(std::string_view key) const {
    auto v = TRY(lookup(key));
    std::string detail;
    auto r = whole<std::uint16_t>(*v, "u16", detail);
    if (!r.ok()) return refuse(key, detail);
    return r;
}

Result<std::uint32_t> Args::u32(std::string_view key) const {
    auto v = TRY(lookup(key));
    std::string detail;
    auto r = whole<std::uint32_t>(*v, "u32", detail);
    if (!r.ok()) return refuse(key, detail);
    return r;
}

Result<double> Args::f64(std::string_view key) const {
    auto v = TRY(lookup(key));
    // Integer tokens pass as well, so 5 reads as 5.0, while the integer readers refuse 5.0.
    if (!v->is_number()) return refuse(key, json_mismatch(*v, "f64"));
    return v->get<double>();
}

Result<float> Args::f32(std::string_view key) const {
    auto v = TRY(lookup(key));
    if (!v->is_number()) return refuse(key, json_mismatch(*v, "f32"));
    return static_cast<float>(v->get<double>());
}

Result<nlohmann::json> Args::value(std::string_view key) const {
    auto v = TRY(lookup(key));
    return *v;
}

Result<std::vector<std::uint8_t>> Args::bytes(std::string_view key) const {
    auto v = TRY(lookup(key));
    if (!v->is_array()) return refuse(key, json_mismatch(*v, "a sequence"));
    std::vector<std::uint8_t> out;
    out.reserve(v->size());
    for (const auto& e : *v) {
        std::string detail;
        auto b = whole<std::uint8_t>(e, "u8", detail);
        // One bad element refuses the whole array: [1,256] yields no bytes, and the error names
        // the key but not the position. An empty array gives an empty vector.
        if (!b.ok()) return refuse(key, detail);
        out.push_back(b.value());
    }
    return out;
}

Result<std::shared_ptr<BinaryChannel>> Args::channel(std::string_view key) const {
    auto v = TRY(lookup(key));
    // Tested after the lookup, so a missing key is reported first even when there is no app
    // handle.
    if (!app_) return refuse(key, "no binary channel can reach this caller");
    auto ch = app_->channel_from(*v);
    if (!ch.ok()) return refuse(key, ch.error());
    return ch;
}

}  // namespace corvane::gui
