// The writers of the configuration: the TOML text of the file (fixed layout,
// every key in declaration order), its TOML table, and the two JSON forms.
#include <fmt/format.h>

#include <cmath>
#include <limits>

#include "corvane/base/json_text.hpp"

#include "config_fields.hpp"

namespace corvane::host {
namespace {

// TOML integers are signed 64-bit, so this is the largest unsigned value the writers accept.
constexpr auto kI64Max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// A key's value in the TOML model; `too_large` is the text for an unsigned
// value TOML cannot hold (the two writers word it differently).
template <class T>
Result<ConfigValue> toml_of(const T& x, std::string_view too_large) {
    // The branch is picked at compile time from the field's exact type, so a new field type needs
    // a look at where it lands.
    if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool> || std::is_same_v<T, double> ||
                  std::is_same_v<T, std::int64_t>)
        return ConfigValue(x);
    else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
        ConfigArray a;
        for (const auto& s : x) a.emplace_back(s);
        return ConfigValue(std::move(a));
    } else if constexpr (std::is_same_v<T, std::uint64_t>) {
        // Without this check the cast below would turn 9223372036854775808 into a negative number.
        if (x > kI64Max) return fail(std::string(too_large));
        return ConfigValue(static_cast<std::int64_t>(x));
    } else {
        // Any type not named above ends here and is cast unchecked, so it has to fit a signed
        // 64-bit integer.
        return ConfigValue(static_cast<std::int64_t>(x));
    }
}

template <class J, class T>
J json_of(const T& x) {
    if constexpr (std::is_same_v<T, double>) {
        // JSON has no NaN or infinity, so such a number is written as null.
        if (!std::isfinite(x)) return J(nullptr);
        return J(x);
    } else if constexpr (std::is_same_v<T, std::uint8_t> || std::is_same_v<T, std::uint16_t> ||
                         std::is_same_v<T, std::uint32_t> || std::is_same_v<T, std::uint64_t>) {
        // Widening gives every unsigned field the same stored JSON type, whatever its width in the
        // record.
        return J(static_cast<std::uint64_t>(x));
    } else {
        return J(x);
    }
}

// One body serves both JSON forms. Keys are inserted in declaration order; ordered_json keeps that
// order, while nlohmann::json sorts them by name.
template <class J>
J json_form(const Config& c) {
    J out = J::object();
    detail::for_each_section([&](const auto& s) {
        J section = J::object();
        const auto& record = c.*(s.member);
        // The reference is a variant of member pointers; visiting it recovers the field's static
        // type, which selects the branch in json_of.
        for (const auto& f : s.fields)
            std::visit([&](auto member) { section[std::string(f.name)] = json_of<J>(record.*member); }, f.ref);
        out[std::string(s.name)] = std::move(section);
    });
    return out;
}

}  // namespace

Result<ConfigTable> Config::to_toml_value() const {
    ConfigTable out;
    // The section callback cannot return from the outer function, so the first error is parked
    // here and raised after the walk.
    Status status;
    detail::for_each_section([&](const auto& s) {
        ConfigTable section;
        const auto& record = this->*(s.member);
        for (const auto& f : s.fields) {
            std::visit(
                [&](auto member) {
                    auto v = toml_of(record.*member, "u64 value was too large");
                    if (!v.ok()) {
                        // Later errors are dropped so that the caller hears of the first bad key
                        // in declaration order.
                        if (status.ok()) status = std::move(v).take_error();
                        return;
                    }
                    section.emplace(std::string(f.name), std::move(v).value());
                },
                f.ref);
        }
        out.emplace(std::string(s.name), std::move(section));
    });
    TRY(std::move(status));
    return out;
}

Result<std::string> Config::write_toml() const {
    std::string out;
    Status status;
    detail::for_each_section([&](const auto& s) {
        // The blank line separates sections, so the text does not begin with one.
        if (!out.empty()) out += "\n";
        out += fmt::format("[{}]\n", s.name);
        const auto& record = this->*(s.member);
        for (const auto& f : s.fields) {
            std::visit(
                [&](auto member) {
                    auto v = toml_of(record.*member, "out-of-range value for u64 type");
                    if (v.ok()) {
                        // A value can fail twice: when it is converted to the TOML model, or when
                        // that model is rendered as text.
                        auto line = toml_inline(v.value());
                        if (line.ok()) {
                            out += fmt::format("{} = {}\n", f.name, line.value());
                            return;
                        }
                        // The rendering error replaces the converted value in v, so both kinds of
                        // failure reach the same recording step below.
                        v = std::move(line).take_error();
                    }
                    if (status.ok()) status = std::move(v).take_error();
                },
                f.ref);
        }
    });
    // On failure the text gathered so far is discarded; a caller gets the complete file or an
    // error.
    TRY(std::move(status));
    return out;
}

nlohmann::json Config::to_json_value() const { return json_form<nlohmann::json>(*this); }

nlohmann::ordered_json Config::to_ordered_json() const { return json_form<nlohmann::ordered_json>(*this); }

// Uses the ordered form so the text lists keys in declaration order, like the TOML file.
std::string Config::write_json() const { return json_text(to_ordered_json()); }

// Has no failure path of its own: a number JSON cannot express has already become null.
Result<nlohmann::json> config_to_json_value(const Config& config) { return config.to_json_value(); }

}  // namespace corvane::host
