// The radio bodies of the web API behind the Radio settings: the list of
// Hamlib's models, one model's details, and the CAT check of the configured
// radio. They take the Hamlib lock only for each Hamlib access, never across a
// whole call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "corvane/audio/rig/hamlib_check.hpp"
#include "corvane/audio/rig/rig_model_info.hpp"
#include "corvane/base/result.hpp"
#include "corvane/hamlib_binding/rig.hpp"
#include "corvane/host/config.hpp"

namespace corvane::host::webapi {

// Every model Hamlib has, sorted by maker then model name, both in lower case
// (equal keys keep their number order), with Hamlib's version text.
audio::RigList list_rigs();

// One model's details, read from its record and from a rig of it that is
// never opened; "Hamlib has no rig model {}" for a number Hamlib lacks.
Result<audio::RigInfo> rig_info(std::uint32_t model);

// A configuration value read as a decimal number (a leading "+" allowed,
// white space trimmed); none on any failure.
std::optional<std::uint32_t> rig_conf_number(hamlib_binding::HamlibRig& rig, std::string_view name);

// A serial rig's framing: data bits, parity letter, stop bits ("8N1"), from
// its configuration values (8, "N" and 1 where a value is missing).
std::string rig_framing(hamlib_binding::HamlibRig& rig);

// Opens the configured radio, reads it once and answers the sentence; refuses
// first a configuration without a model, and one without a CAT port when
// the model needs a serial one.
Result<std::string> test_rig(const Config& config, const audio::RigTestLimits& limits = {});

}  // namespace corvane::host::webapi
