/*
 * Walks a parsed JSON document recursively and rebuilds it as the host's own configuration value.
 * The first failure at any level ends the walk and becomes the result.
 */
#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include "corvane/host/config_value.hpp"

namespace corvane::host {
namespace {

Result<ConfigValue> convert(const nlohmann::json& j, int depth) {
    using T = nlohmann::json::value_t;
    // The outermost container counts as depth 1, so one at exactly kMaxConfigDepth passes and the
    // next level down is refused. Scalars are not counted, and the check bounds the recursion.
    if ((j.is_array() || j.is_object()) && depth > kMaxConfigDepth)
        return fail(fmt::format("the configuration nests objects or arrays more than {} deep", kMaxConfigDepth));
    switch (j.type()) {
        case T::null:
        case T::discarded: return ConfigValue{};
        case T::boolean: return ConfigValue(j.get<bool>());
        // Unsigned and signed integers stay apart, so a value above the signed 64-bit maximum
        // survives the conversion.
        case T::number_unsigned: return ConfigValue(j.get<std::uint64_t>());
        case T::number_integer: return ConfigValue(j.get<std::int64_t>());
        case T::number_float: return ConfigValue(j.get<double>());
        case T::string: return ConfigValue(j.get<std::string>());
        case T::array: {
            ConfigArray out;
            out.reserve(j.size());
            for (const auto& e : j) out.push_back(TRY(convert(e, depth + 1)));
            return ConfigValue(std::move(out));
        }
        case T::object: {
            ConfigTable out;
            for (const auto& [k, v] : j.items()) out.emplace(k, TRY(convert(v, depth + 1)));
            return ConfigValue(std::move(out));
        }
        case T::binary: return fail("a binary value is not part of a configuration");
    }
    return ConfigValue{};
}

}  // namespace

Result<ConfigValue> config_value_from_json(const nlohmann::json& j) { return convert(j, 1); }

}  // namespace corvane::host
