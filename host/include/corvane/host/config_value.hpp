// One value model for both forms of the configuration: what toml++ and
// nlohmann parse is turned into this, so that one reader and one writer serve
// the TOML file and the front-end's JSON alike. Tables are maps ordered by
// key, byte-wise, as both libraries order them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "corvane/base/result.hpp"

namespace corvane::host {

struct ConfigValue;
using ConfigArray = std::vector<ConfigValue>;
using ConfigTable = std::map<std::string, ConfigValue, std::less<>>;

// A TOML date, time or date-time, kept as TOML writes it: this program never
// reads one, it only carries it back into the file.
struct TomlDateTime {
    std::string text;
    bool operator==(const TomlDateTime&) const = default;
};

struct ConfigValue {
    // monostate is JSON's null and u64 an integer above the signed range:
    // both exist only in values that came from JSON.
    using Variant = std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::string, TomlDateTime,
                                 ConfigArray, ConfigTable>;
    Variant v;

    ConfigValue() = default;
    template <class T>
    requires std::is_constructible_v<Variant, T&&> ConfigValue(T&& x) : v(std::forward<T>(x)) {}
    ConfigValue(const char* s) : v(std::string(s)) {}
    ConfigValue(int x) : v(std::int64_t{x}) {}

    template <class T>
    bool is() const {
        return std::holds_alternative<T>(v);
    }
    template <class T>
    const T* get() const {
        return std::get_if<T>(&v);
    }
    template <class T>
    T* get() {
        return std::get_if<T>(&v);
    }
    bool operator==(const ConfigValue&) const = default;
};

// Nesting deeper than this (tables in tables, arrays in arrays) is refused
// when a value is converted, so that no recursive walk can run out of stack.
inline constexpr int kMaxConfigDepth = 64;
// The largest configuration text read; the real file has a few kilobytes.
inline constexpr std::size_t kMaxConfigTextBytes = 1 << 20;

// A JSON value as it stands (null and unsigned integers kept).
Result<ConfigValue> config_value_from_json(const nlohmann::json& j);

// Parses TOML text into a table: the TOML reader's message with line and
// column on a syntax error; a text too large or nested too deeply is refused.
Result<ConfigTable> parse_toml_table(std::string_view text);

// TOML's inline form of a value: "text", 5, 2.5, true, [1, 2], { a = 1 }.
// Fails for what TOML cannot hold (null, an integer above the signed range).
Result<std::string> toml_inline(const ConfigValue& value);

// A key as TOML writes it: bare when it is made of ASCII letters, digits, "-"
// and "_", else a basic string.
std::string toml_key(std::string_view key);

// A TOML basic string on one line: every control character escaped, so that
// no line of generated text can start inside a string.
std::string toml_string(std::string_view s);

// A float as the configuration writes it: shortest digits, ".0" on whole
// numbers, nan / inf / -inf when not finite.
std::string toml_float(double v);

// Tables as a TOML document: each with its header, keys in key order, nested
// tables under dotted headers after the keys of their parent.
Result<std::string> toml_document(const ConfigTable& tables);

}  // namespace corvane::host
