/*
 * Turns JSON into option records, with an error text for input that does not fit. The JSON first
 * becomes a ConfigValue; then a table of fields, each a name bound to a reader, is matched against
 * it by key for an object or by position for an array. A reader answers a value or an error, and
 * TRY passes the first error straight up. The matching step also answers which fields were
 * present: the observer record ignores this and keeps its defaults, while the tone record insists
 * on having each one.
 */
#include "corvane/host/observer_opts.hpp"

#include <fmt/format.h>

#include <array>
#include <functional>
#include <limits>
#include <string_view>

#include <nlohmann/json.hpp>

#include "config_describe.hpp"
#include "corvane/host/config_value.hpp"

namespace corvane::host {
namespace {

using detail::describe;

Error invalid_type(const ConfigValue& v, std::string_view expected) {
    return fail(fmt::format("invalid type: {}, expected {}", describe(v), expected));
}

Error too_long(size_t n) { return fail(fmt::format("invalid length {}, expected fewer elements in array", n)); }

Result<std::string> read_text(const ConfigValue& v) {
    if (auto s = v.get<std::string>()) return *s;
    return invalid_type(v, "a string");
}

Result<bool> read_bool(const ConfigValue& v) {
    if (auto b = v.get<bool>()) return *b;
    return invalid_type(v, "a boolean");
}

// Integers are accepted where a float is asked for, so 2 reads as 2.0. The name goes into the
// error text alone, as both float widths are read through here.
Result<double> read_f64(const ConfigValue& v, std::string_view name) {
    if (auto d = v.get<double>()) return *d;
    if (auto i = v.get<std::int64_t>()) return static_cast<double>(*i);
    if (auto u = v.get<std::uint64_t>()) return static_cast<double>(*u);
    return invalid_type(v, name);
}

Result<std::vector<std::string>> read_texts(const ConfigValue& v) {
    auto arr = v.get<ConfigArray>();
    if (arr == nullptr) return invalid_type(v, "a sequence");
    std::vector<std::string> out;
    out.reserve(arr->size());
    // One element that is not a string refuses the whole list.
    for (const auto& e : *arr) out.push_back(TRY(read_text(e)));
    return out;
}

Result<std::optional<double>> read_opt_f64(const ConfigValue& v) {
    // Null gives an empty option instead of a type error.
    if (v.is<std::monostate>()) return std::optional<double>{};
    return std::optional<double>{TRY(read_f64(v, "f64"))};
}

Result<std::optional<std::uint32_t>> read_opt_u32(const ConfigValue& v) {
    if (v.is<std::monostate>()) return std::optional<std::uint32_t>{};
    constexpr std::uint64_t max = std::numeric_limits<std::uint32_t>::max();
    if (auto i = v.get<std::int64_t>()) {
        // The sign is tested before the cast, which would otherwise turn -1 into a huge unsigned
        // number. 4294967295 passes and 4294967296 is refused.
        if (*i < 0 || static_cast<std::uint64_t>(*i) > max)
            return fail(fmt::format("invalid value: {}, expected u32", describe(v)));
        return std::optional<std::uint32_t>{static_cast<std::uint32_t>(*i)};
    }
    if (auto u = v.get<std::uint64_t>()) {
        if (*u > max) return fail(fmt::format("invalid value: {}, expected u32", describe(v)));
        return std::optional<std::uint32_t>{static_cast<std::uint32_t>(*u)};
    }
    return invalid_type(v, "u32");
}

// The nearest single-precision value, rounding as the hardware does; from
// half a step above the largest float on, an infinity of the same sign (a
// plain conversion would be undefined there).
float nearest_f32(double d) {
    constexpr double max = std::numeric_limits<float>::max();
    constexpr double overflow = max + 0x1p103;  // half the last step: a tie rounds to infinity
    if (d >= overflow) return std::numeric_limits<float>::infinity();
    if (d <= -overflow) return -std::numeric_limits<float>::infinity();
    // Between the largest float and the halfway point, the nearest float is the largest one. NaN
    // fails all four tests, reaches the conversion and stays NaN.
    if (d > max) return std::numeric_limits<float>::max();
    if (d < -max) return -std::numeric_limits<float>::max();
    return static_cast<float>(d);
}

// One field of a record: its name and how it is read into the record.
template <class R>
struct Field {
    // A view, not a copy, so the text must outlive the table; the string literals used below do.
    std::string_view name;
    std::function<Status(R&, const ConfigValue&)> read;
};

template <class R, class T, class F>
Field<R> field(std::string_view name, T R::*member, F reader) {
    return {name, [member, reader](R& r, const ConfigValue& v) -> Status {
                // The reader runs first and the member is assigned on success, so a refused value
                // leaves the earlier one in place.
                r.*member = TRY(reader(v));
                return {};
            }};
}

const std::vector<Field<ObserverOpts>>& observer_fields() {
    using O = ObserverOpts;
    // The order is part of the input format, because an array fills the fields by position.
    // Inserting a name in the middle would shift each later one.
    static const std::vector<Field<O>> fields = {
        field("binary", &O::binary, read_text),
        field("source", &O::source, read_text),
        field("device", &O::device, read_text),
        field("backend", &O::backend, read_text),
        field("wav", &O::wav, read_text),
        field("speed", &O::speed, read_opt_f64),
        field("mode", &O::mode, read_text),
        field("transcript", &O::transcript, read_bool),
        field("station", &O::station, read_text),
        field("calls", &O::calls, read_texts),
        field("calls_file", &O::calls_file, read_text),
        field("jobs", &O::jobs, read_opt_u32),
        field("modes", &O::modes, read_text),
        field("http", &O::http, read_text),
        field("remote", &O::remote, read_text),
    };
    return fields;
}

const std::vector<Field<ToneOpts>>& tone_fields() {
    using T = ToneOpts;
    // A fourth field would also need a new element count in the error text of
    // ToneOpts::deserialize.
    static const std::vector<Field<T>> fields = {
        field("secs", &T::secs, [](const ConfigValue& v) { return read_f64(v, "f64"); }),
        field("amp", &T::amp,
              [](const ConfigValue& v) -> Result<float> { return nearest_f32(TRY(read_f64(v, "f32"))); }),
        field("ptt", &T::ptt, read_bool),
    };
    return fields;
}

// Reads a record's fields from an object (entries in key order, unknown keys
// skipped) or from an array (by position; the elements present are read
// before the length is judged). Answers which fields were given.
template <class R>
Result<std::vector<bool>> read_fields(R& record, const ConfigValue& value, const std::vector<Field<R>>& fields,
                                      std::string_view record_name) {
    std::vector<bool> given(fields.size(), false);
    if (auto table = value.get<ConfigTable>()) {
        for (const auto& [key, v] : *table) {
            for (size_t i = 0; i < fields.size(); ++i) {
                if (fields[i].name != key) continue;
                TRY(fields[i].read(record, v));
                given[i] = true;
            }
        }
        return given;
    }
    if (auto arr = value.get<ConfigArray>()) {
        for (size_t i = 0; i < arr->size() && i < fields.size(); ++i) {
            TRY(fields[i].read(record, (*arr)[i]));
            given[i] = true;
        }
        if (arr->size() > fields.size()) return too_long(arr->size());
        return given;
    }
    return invalid_type(value, fmt::format("struct {}", record_name));
}

}  // namespace

Result<ObserverOpts> ObserverOpts::deserialize(const nlohmann::json& json) {
    ConfigValue value = TRY(config_value_from_json(json));
    ObserverOpts opts;
    // The list of given fields is dropped: an empty object is accepted and leaves the defaults.
    TRY(read_fields(opts, value, observer_fields(), "ObserverOpts"));
    return opts;
}

Result<ToneOpts> ToneOpts::deserialize(const nlohmann::json& json) {
    ConfigValue value = TRY(config_value_from_json(json));
    ToneOpts opts;
    auto given = TRY(read_fields(opts, value, tone_fields(), "ToneOpts"));
    const auto& fields = tone_fields();
    for (size_t i = 0; i < fields.size(); ++i) {
        if (given[i]) continue;
        // An array fills from the front, so the first missing index equals its length: [1.5] stops
        // at i = 1 and reports length 1. For an object, the first missing name in table order is
        // reported.
        if (value.is<ConfigArray>())
            return fail(fmt::format("invalid length {}, expected struct ToneOpts with 3 elements", i));
        return fail(fmt::format("missing field `{}`", fields[i].name));
    }
    return opts;
}

}  // namespace corvane::host
