// Hamlib's rig models as the program shows and checks them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "corvane/hamlib_binding/global.hpp"

namespace corvane::hamlib_binding {

// Hamlib's port types that validation names (enum rig_port_e).
inline constexpr std::int32_t port_type_none = 0;
inline constexpr std::int32_t port_type_serial = 1;
inline constexpr std::int32_t port_type_network = 2;
inline constexpr std::int32_t port_type_udp_network = 10;

struct RigModel {
    std::int32_t id = 0;
    std::string name;
    std::string mfg;
    std::string version;  // the backend's version
    std::string status;   // Hamlib's status word of the backend ("Stable", "Beta", ...)
    std::int32_t targetable_vfo = 0;
    std::int32_t port_type = 0;
    std::int32_t ptt_type = -1;  // Hamlib's PTT type; negative when unknown

    bool operator==(const RigModel&) const = default;
};

// The record of one model, or nothing when Hamlib has no such model or the
// model has no name. Never crashes on an unknown number: Hamlib 4.5.4's caps
// accessors dereference a null pointer for models it does not have.
std::optional<RigModel> read_model_caps(const HamlibGuard& held, std::uint32_t model);

// read_model_caps under the Hamlib lock.
std::optional<RigModel> rig_model(std::uint32_t model);

// Every registered model with a name, ascending by id, without repeats.
std::vector<RigModel> list_models();

// The "ptt_type" token name of a model's own PTT type, or nothing when the
// model is unknown or its type has no name.
std::optional<std::string> model_ptt_type_name(const HamlibGuard& held, std::uint32_t model);

}  // namespace corvane::hamlib_binding
