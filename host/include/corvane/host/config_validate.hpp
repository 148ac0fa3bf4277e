// Whether a whole configuration may be used and saved: fixed rules in a fixed
// order, the first failure answered as one message that names the keys that
// can fix it (repair finds them there). Validation only reads.
#pragma once

#include "corvane/base/result.hpp"
#include "corvane/host/config.hpp"

namespace corvane::host {

// Ok when valid, else the message of the first rule that fails.
Status validate_config(const Config& config);

// The radio-control rules, one step of validate_config.
Status validate_rig_section(const Config& config);

// ptt.lead, ptt.tail and ptt.max, one step of validate_config; also checked
// on its own before a test keys with the settings as shown.
Status validate_ptt_timing(const Config& config);

// The (tr)uSDX back end and push-to-talk go together.
Status validate_trusdx_pairing(const Config& config);

// The last rule: an unsigned 64-bit key must fit TOML's signed integers, or
// the file could not be written. Only the JSON form can carry such a value.
Status validate_toml_range(const Config& config);

}  // namespace corvane::host
