// Radio settings derived from the configuration. The radio control never
// reads Config: it is handed a RigSetup, and validation shares the small
// interpreters of single radio keys defined here. All of them only read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corvane/audio/rig/rig_setup.hpp"
#include "corvane/base/result.hpp"
#include "corvane/host/config.hpp"

namespace corvane::host {

// The radio settings' types belong to the radio control below; the host
// builds them.
using audio::kVfoA;
using audio::kVfoB;
using audio::kVfoCurrent;
using audio::LineLevel;
using audio::PttLine;
using audio::RigConfPairs;
using audio::RigSetup;
using audio::SplitKind;
using audio::SplitPlan;

// "high" and "leave" compare exactly; every other text, "low" included, is Low.
LineLevel line_level_from_text(std::string_view text);

RigSetup rig_setup_from_config(const Config& config);
SplitPlan split_plan(const Config& config);

// The level of the serial line that does not key the transmitter when
// push-to-talk uses a serial line: rig.rts when ptt.serial_line is "dtr",
// else rig.dtr.
LineLevel idle_line_level(const Config& config);

// A CI-V address: trimmed, "0x"/"0X" and 0 to FF in hexadecimal, or 0 to 255
// in decimal; one leading "+" allowed, leading zeros too.
bool is_civaddr(std::string_view text);

// rig.conf's items, split at ",", ";" and line feeds: name=value pairs in
// text order, or "rig.conf: {:?} is not name=value" for the first bad item.
Result<RigConfPairs> parse_rig_conf(std::string_view text);

}  // namespace corvane::host
