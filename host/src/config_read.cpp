// Strict reading of the configuration from either value model. The error
// texts follow one grammar ("invalid type: X, expected Y", "unknown field ...")
// so that the loader can quote them after the key they concern.
#include <fmt/format.h>

#include <limits>

#include "config_describe.hpp"
#include "config_fields.hpp"
#include "corvane/base/text.hpp"

namespace corvane::host {
namespace detail {

// Scalars are shown with their value, containers by kind alone. The type tests are exact and
// settled at compile time, so a bool is not taken for an integer.
std::string describe(const ConfigValue& v) {
    return std::visit(
        [](const auto& x) -> std::string {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::monostate>) return "null";
            else if constexpr (std::is_same_v<T, bool>) return fmt::format("boolean `{}`", x);
            else if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, std::uint64_t>)
                return fmt::format("integer `{}`", x);
            else if constexpr (std::is_same_v<T, double>)
                return fmt::format("floating point `{}`", text::format_float_point(x));
            else if constexpr (std::is_same_v<T, std::string>) return "string " + text::quoted(x);
            else if constexpr (std::is_same_v<T, ConfigArray>) return "sequence";
            else return "map";  // tables, and date-times as the TOML reader presents them
        },
        v.v);
}

std::string expected_fields(const std::vector<std::string_view>& names) {
    auto tick = [](std::string_view n) { return fmt::format("`{}`", n); };
    if (names.empty()) return "there are no fields";
    if (names.size() == 1) return tick(names[0]);
    if (names.size() == 2) return tick(names[0]) + " or " + tick(names[1]);
    std::string out = "one of ";
    for (size_t i = 0; i < names.size(); ++i) {
        if (i) out += ", ";
        out += tick(names[i]);
    }
    return out;
}

namespace {

// Returns a bare Error, so that readers with different Result types can share it.
Error invalid_type(const ConfigValue& v, std::string_view expected) {
    return fail(fmt::format("invalid type: {}, expected {}", describe(v), expected));
}

// Takes either integer form, since a value may be stored signed or unsigned. A number out of range
// is an "invalid value" and another kind an "invalid type": 300 for a u8 gives "invalid value:
// integer `300`, expected u8", and 5.0 is refused as a floating point.
template <class U>
Result<U> read_unsigned(const ConfigValue& v, std::string_view name) {
    constexpr auto max = std::numeric_limits<U>::max();
    if (auto i = v.get<std::int64_t>()) {
        // The sign must be tested before the cast. For a 64-bit U, -1 would turn into
        // 18446744073709551615, which is not above max, and would be accepted.
        if (*i < 0 || static_cast<std::uint64_t>(*i) > max)
            return fail(fmt::format("invalid value: {}, expected {}", describe(v), name));
        return static_cast<U>(*i);
    }
    if (auto u = v.get<std::uint64_t>()) {
        if (*u > max) return fail(fmt::format("invalid value: {}, expected {}", describe(v), name));
        return static_cast<U>(*u);
    }
    return invalid_type(v, name);
}

// Declared without a general body: a field of a type that has no specialisation below does not
// build.
template <class T>
Result<T> read_as(const ConfigValue& v);

template <>
Result<std::string> read_as(const ConfigValue& v) {
    if (auto s = v.get<std::string>()) return *s;
    return invalid_type(v, "a string");
}
template <>
Result<bool> read_as(const ConfigValue& v) {
    if (auto b = v.get<bool>()) return *b;
    return invalid_type(v, "a boolean");
}
template <>
Result<std::uint8_t> read_as(const ConfigValue& v) {
    return read_unsigned<std::uint8_t>(v, "u8");
}
template <>
Result<std::uint16_t> read_as(const ConfigValue& v) {
    return read_unsigned<std::uint16_t>(v, "u16");
}
template <>
Result<std::uint32_t> read_as(const ConfigValue& v) {
    return read_unsigned<std::uint32_t>(v, "u32");
}
template <>
Result<std::uint64_t> read_as(const ConfigValue& v) {
    return read_unsigned<std::uint64_t>(v, "u64");
}
template <>
Result<std::int64_t> read_as(const ConfigValue& v) {
    if (auto i = v.get<std::int64_t>()) return *i;
    if (auto u = v.get<std::uint64_t>()) {
        // Above this limit the cast to signed could not keep the value, so 9223372036854775808 is
        // refused.
        if (*u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return fail(fmt::format("invalid value: {}, expected i64", describe(v)));
        return static_cast<std::int64_t>(*u);
    }
    return invalid_type(v, "i64");
}
// Whole numbers are accepted too, so 2300 and 2300.0 read the same. Integers beyond 2^53 may be
// rounded by the conversion.
template <>
Result<double> read_as(const ConfigValue& v) {
    if (auto d = v.get<double>()) return *d;
    if (auto i = v.get<std::int64_t>()) return static_cast<double>(*i);
    if (auto u = v.get<std::uint64_t>()) return static_cast<double>(*u);
    return invalid_type(v, "f64");
}
template <>
Result<std::vector<std::string>> read_as(const ConfigValue& v) {
    auto a = v.get<ConfigArray>();
    if (!a) return invalid_type(v, "a sequence");
    std::vector<std::string> out;
    out.reserve(a->size());
    // One element that is not a string refuses the whole list; the message describes that element
    // but not its position.
    for (const auto& e : *a) out.push_back(TRY(read_as<std::string>(e)));
    return out;
}

// The variant in the field holds a pointer to a member of one type, and that type T selects the
// read_as to use. A failed read returns before the assignment, so the member keeps its earlier
// value.
template <class S>
Status read_field(const Field<S>& f, const ConfigValue& v, S& out) {
    return std::visit(
        [&](auto member) -> Status {
            using T = std::remove_reference_t<decltype(out.*member)>;
            out.*member = TRY(read_as<T>(v));
            return {};
        },
        f.ref);
}

template <class S>
std::vector<std::string_view> field_names(const Section<S>& sec) {
    std::vector<std::string_view> names;
    for (const auto& f : sec.fields) names.push_back(f.name);
    return names;
}

Error too_long(size_t n) { return fail(fmt::format("invalid length {}, expected fewer elements in array", n)); }

}  // namespace

// Starts from the struct's own defaults, so a key that is absent keeps its default. A table is
// matched by name and an array by position. The first fault ends the read, and what was filled so
// far is dropped with it.
template <class S>
Result<S> read_section(const Section<S>& sec, const ConfigValue& v) {
    S out{};
    if (auto t = v.get<ConfigTable>()) {
        for (const auto& [key, value] : *t) {
            const Field<S>* field = nullptr;
            for (const auto& f : sec.fields)
                if (f.name == key) field = &f;
            if (!field)
                return fail(fmt::format("unknown field `{}`, expected {}", key, expected_fields(field_names(sec))));
            TRY(read_field(*field, value, out));
        }
        return out;
    }
    // A short array is accepted: one element for a station fills mycalls and leaves cw_id at its
    // default. Three elements have their first two read and are then refused with "invalid length
    // 3".
    if (auto a = v.get<ConfigArray>()) {
        // By position; elements are read before the length is judged.
        for (size_t i = 0; i < a->size() && i < sec.fields.size(); ++i) TRY(read_field(sec.fields[i], (*a)[i], out));
        if (a->size() > sec.fields.size()) return too_long(a->size());
        return out;
    }
    return invalid_type(v, sec.struct_name);
}

}  // namespace detail

// The strict read: one bad key or section fails the whole configuration. load_config_table relies
// on this by passing a table with a single key and taking the outcome as the verdict on that key.
// Sections that are absent keep their defaults.
Result<Config> Config::deserialize(const ConfigValue& value) {
    using namespace detail;
    Config out;
    std::vector<std::string_view> names;
    // The position of a name in this list is the section number that read_index expects, as both
    // come from the same walk.
    for_each_section([&](const auto& s) { names.push_back(s.name); });

    // Reads section number `index` (declaration order) from `v` into out.
    auto read_index = [&](size_t index, const ConfigValue& v) -> Status {
        // The sections differ in type, so a number known only at run time cannot pick one from the
        // tuple. The walk counts through all of them and acts on the one whose number matches.
        size_t i = 0;
        // Kept outside the visitor because a return in there ends only the call for one section,
        // not read_index.
        Status status;
        for_each_section([&](const auto& s) {
            if (i++ != index) return;
            auto r = read_section(s, v);
            if (!r.ok()) status = std::move(r).take_error();
            else out.*(s.member) = std::move(r).value();
        });
        return status;
    };

    if (auto t = value.get<ConfigTable>()) {
        for (const auto& [key, v] : *t) {
            // names.size() stands for "not found", being one past the last valid index.
            size_t index = names.size();
            for (size_t i = 0; i < names.size(); ++i)
                if (names[i] == key) index = i;
            if (index == names.size())
                return fail(fmt::format("unknown field `{}`, expected {}", key, expected_fields(names)));
            TRY(read_index(index, v));
        }
        return out;
    }
    // Element 0 is the station, element 1 the host, and so on. Missing elements at the end leave
    // their sections at the defaults. A surplus is refused only after the leading elements were
    // read, so a fault in one of those is reported first.
    if (auto a = value.get<ConfigArray>()) {
        for (size_t i = 0; i < a->size() && i < names.size(); ++i) TRY(read_index(i, (*a)[i]));
        if (a->size() > names.size())
            return fail(fmt::format("invalid length {}, expected fewer elements in array", a->size()));
        return out;
    }
    return fail(fmt::format("invalid type: {}, expected struct Config", describe(value)));
}

// JSON is first brought into the common value model, so it meets the same rules and error texts as
// TOML.
Result<Config> Config::deserialize(const nlohmann::json& value) {
    auto v = TRY(config_value_from_json(value));
    return deserialize(v);
}

}  // namespace corvane::host
