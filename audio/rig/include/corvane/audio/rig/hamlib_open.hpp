// Opening the configured radio, on the thread that will own it: create the
// Hamlib rig, check that the keying method fits the model, hand Hamlib the
// port, speed, CI-V address, keying and control-line levels as configuration
// tokens (the operator's rig.conf pairs last, so that they win), open the
// port, turn Hamlib's cache off and release the transmitter in case it was
// left keyed. Every failure is one line, prefixed with the radio's title.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corvane/audio/rig/rig_setup.hpp"
#include "corvane/base/result.hpp"
#include "corvane/hamlib_binding/rig.hpp"

namespace corvane::audio {

// "{model title} on {port}", or the model title alone when there is no port.
std::string rig_title(const RigSetup& setup);

struct LineStates {
    LineLevel rts = LineLevel::Leave;
    LineLevel dtr = LineLevel::Leave;
    bool operator==(const LineStates&) const = default;
};
// The line that keys the transmitter is left to Hamlib; the other follows
// rig.rts or rig.dtr.
LineStates line_states(const RigSetup& setup);

// What the tokens depend on of the model.
struct ModelFacts {
    std::int32_t ptt_type = -1;  // negative: Hamlib lists no record
    std::int32_t port_type = -1;
    // Asked only when "rts_state" could be set and rig.conf names no
    // "serial_handshake": whether the model's own handshake is "Hardware".
    std::function<bool()> hardware_handshake;
};
ModelFacts model_facts(std::uint32_t model);  // from Hamlib's record and a scratch rig

using ConfTokens = std::vector<std::pair<std::string, std::string>>;
// In the order to set them: rig_pathname, serial_speed, civaddr, ptt_type,
// ptt_pathname, rts_state, dtr_state, then every rig.conf pair.
ConfTokens build_conf_tokens(const RigSetup& setup, std::string_view port, const ModelFacts& model);

// The rig as its thread keeps it after a successful open.
struct OpenedRig {
    hamlib_binding::HamlibRig rig;  // open, carrying rig.freq_offset_hz
    std::int32_t model_ptt_type = -1;
    std::string title;        // `rig_title`: what the rig's errors name
    std::string model_title;  // the model alone: what the state sentence names
};

// The steps of the open that belong to the rig thread's owner: reading what
// the panel can show, and releasing the transmitter (by default
// `release_ptt_cat`). A failing release is logged; the open still succeeds.
struct RigOpenSteps {
    std::function<void(OpenedRig&)> probe_panel;
    std::function<Status(OpenedRig&, const RigSetup&)> release_ptt;
};

Result<OpenedRig> rig_open_configure(const RigSetup& setup, const RigOpenSteps& steps = {});

// Opens the rig again when it is not open, with Hamlib's cache off as at open.
Status reopen_rig(hamlib_binding::HamlibRig& rig);

// Releases the transmitter by CAT (Hamlib's PTT off on the current VFO),
// after checking that the rig's PTT type still keys by CAT when the keying
// line is CAT (rig.conf can change "ptt_type").
Status release_ptt_cat(OpenedRig& opened, const RigSetup& setup);

}  // namespace corvane::audio
