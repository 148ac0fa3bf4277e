/*
 * Turns a radio setup into an open Hamlib rig with its transmitter released. The model's facts and
 * the setup become an ordered list of name and value pairs, which are applied to a new rig before
 * its port opens, because they tell Hamlib which port to open and how. After the open, the cache
 * timeout is set to 0, the panel probe runs if one was given, and PTT is released. Reopening and
 * releasing also stand on their own for callers that already hold a rig.
 */
#include "corvane/audio/rig/hamlib_open.hpp"

#include <fmt/format.h>

#include <algorithm>

#include <hamlib/rig.h>

#include "corvane/audio/rig/hamlib_text.hpp"
#include "corvane/audio/rig/rig_log.hpp"
#include "corvane/base/text.hpp"
#include "corvane/hamlib_binding/model.hpp"
#include "corvane/hamlib_binding/ptt_type.hpp"
#include "corvane/log/log.hpp"

namespace corvane::audio {

namespace hb = hamlib_binding;

namespace {

// Names are compared exactly, so a name in another case does not count as set.
bool conf_names(const RigSetup& setup, std::string_view name) {
    return std::any_of(setup.conf.begin(), setup.conf.end(), [&](const auto& p) { return p.first == name; });
}

// rig.conf's last "serial_handshake" decides; without one, the model's own.
bool hardware_handshake(const RigSetup& setup, const ModelFacts& model) {
    // Searched from the back because the pairs are applied in order and the last one stands:
    // "None" followed by "Hardware" counts as hardware.
    for (auto it = setup.conf.rbegin(); it != setup.conf.rend(); ++it)
        if (it->first == "serial_handshake") return it->second == "Hardware";
    return model.hardware_handshake && model.hardware_handshake();
}

// Leave would come out as "OFF" too, so callers must rule it out first.
const char* on_off(LineLevel level) { return level == LineLevel::High ? "ON" : "OFF"; }

bool starts_with_usb(std::string_view port) {
    return port.size() >= 4 && text::ascii_lower(port.substr(0, 4)) == "usb:";
}

}  // namespace

std::string rig_title(const RigSetup& setup) {
    // A rig with no port (Hamlib's dummies) is named by its model alone,
    // not "... on " with nothing after it.
    if (text::trim(setup.port).empty()) return model_title(setup.model);
    return fmt::format("{} on {}", model_title(setup.model), setup.port);
}

// The line that keys the transmitter is never held at a fixed level, whatever the setup asks for
// it. With keying by RTS, rts High and dtr Low give Leave and Low.
LineStates line_states(const RigSetup& setup) {
    return {setup.ptt_line == PttLine::Rts ? LineLevel::Leave : setup.rts,
            setup.ptt_line == PttLine::Dtr ? LineLevel::Leave : setup.dtr};
}

ModelFacts model_facts(std::uint32_t model) {
    ModelFacts facts;
    if (auto record = hb::rig_model(model)) {
        facts.ptt_type = record->ptt_type;
        facts.port_type = record->port_type;
    }
    // Kept as a function so that the scratch rig is created only if the answer is needed, which is
    // for a serial model whose RTS level is to be set and whose rig.conf does not decide.
    facts.hardware_handshake = [model] {
        // A scratch rig of the model tells its default; any failure counts as
        // not hardware. It is never opened; dropping it frees it under the lock.
        auto scratch = hb::HamlibRig::create(model);
        if (!scratch.ok()) return false;
        auto value = scratch->get_conf("serial_handshake");
        return value.ok() && text::trim(*value) == "Hardware";
    };
    return facts;
}

// The order matters: the pairs from rig.conf come last, so they are applied after the derived ones
// and can replace a value of the same name.
ConfTokens build_conf_tokens(const RigSetup& setup, std::string_view port, const ModelFacts& model) {
    ConfTokens tokens;
    tokens.emplace_back("rig_pathname", std::string(port));
    if (setup.baud != 0) tokens.emplace_back("serial_speed", std::to_string(setup.baud));
    if (auto civ = text::trim(setup.civaddr); !civ.empty()) tokens.emplace_back("civaddr", std::string(civ));
    switch (setup.ptt_line) {
        case PttLine::Rts:
            tokens.emplace_back("ptt_type", "RTS");
            tokens.emplace_back("ptt_pathname", std::string(port));
            break;
        case PttLine::Dtr:
            tokens.emplace_back("ptt_type", "DTR");
            tokens.emplace_back("ptt_pathname", std::string(port));
            break;
        case PttLine::Cat:
            // A model without a record also gets "RIG" here.
            tokens.emplace_back("ptt_type", model.ptt_type == RIG_PTT_RIG_MICDATA ? "RIGMICDATA" : "RIG");
            break;
    }
    if (model.port_type == RIG_PORT_SERIAL) {
        LineStates lines = line_states(setup);
        // Under hardware handshake RTS belongs to the flow control, so no level is set for it; DTR
        // has no such condition. A serial model without handshake, with rts Low, dtr High and
        // neither named in rig.conf, gets rts_state OFF and dtr_state ON.
        if (lines.rts != LineLevel::Leave && !conf_names(setup, "rts_state") && !hardware_handshake(setup, model))
            tokens.emplace_back("rts_state", on_off(lines.rts));
        if (lines.dtr != LineLevel::Leave && !conf_names(setup, "dtr_state"))
            tokens.emplace_back("dtr_state", on_off(lines.dtr));
    }
    tokens.insert(tokens.end(), setup.conf.begin(), setup.conf.end());
    return tokens;
}

Status reopen_rig(hb::HamlibRig& rig) {
    // A rig that is already open costs nothing here, so callers can ask before each use.
    if (rig.opened()) return {};
    TRY(rig.open());
    // Every read must reach the radio; a cache Hamlib will not turn off only
    // makes reads staler, so its failure is not the open's.
    if (auto r = rig.set_cache_timeout(0); !r.ok()) CV_DEBUG(kRigLogTarget, "rig: {}", r.error());
    return {};
}

Status release_ptt_cat(OpenedRig& opened, const RigSetup& setup) {
    TRY(reopen_rig(opened.rig));
    // Hamlib's current PTT type is checked because rig.conf may have replaced the one chosen for
    // CAT. Keying by RTS or DTR skips the check.
    if (setup.ptt_line == PttLine::Cat) {
        std::int32_t type = TRY(opened.rig.get_ptt_type());
        if (type != RIG_PTT_RIG && type != RIG_PTT_RIG_MICDATA)
            return fail(fmt::format("Hamlib's PTT type for this rig is {}, not CAT: not keyed",
                                    hb::ptt_type_name(type).value_or("unknown")));
    }
    return opened.rig.set_ptt(hb::kVfoCurrent, RIG_PTT_OFF);
}

Result<OpenedRig> rig_open_configure(const RigSetup& setup, const RigOpenSteps& steps) {
    std::string title = rig_title(setup);
    hb::HamlibRig rig = TRY(hb::HamlibRig::create(setup.model));
    rig.set_offset(setup.freq_offset);
    ModelFacts facts = model_facts(setup.model);
    // A negative type does not count as a model without CAT PTT, so it passes. This check and the
    // port check come before the open, so a setup refused here never touches the port.
    if (setup.ptt_line == PttLine::Cat && facts.ptt_type >= 0 && facts.ptt_type != RIG_PTT_RIG &&
        facts.ptt_type != RIG_PTT_RIG_MICDATA)
        return fail(
            fmt::format("{}: Hamlib has no CAT PTT for this model; key it by RTS or DTR (ptt.hamlib_ptt)", title));
    std::string port(text::trim(setup.port));
    if (starts_with_usb(port))
        return fail(
            fmt::format("{}: {}: a usb: device is not supported for Hamlib here; name the COM port", title, port));
    ConfTokens tokens = build_conf_tokens(setup, port, facts);
    for (const auto& [name, value] : tokens)
        if (auto r = hb::set_conf_token(rig, name, value); !r.ok())
            return fail(fmt::format("{}: {}", title, r.error()));
    if (auto r = rig.open(); !r.ok()) {
        // The tokens are searched rather than the setup, so the hint also appears when the line
        // states came from rig.conf.
        bool lines_set = std::any_of(tokens.begin(), tokens.end(),
                                     [](const auto& t) { return t.first == "rts_state" || t.first == "dtr_state"; });
        if (lines_set)
            return fail(fmt::format("{}: {} (a port without RTS / DTR lines: set rig.rts and rig.dtr to \"leave\")",
                                    title, r.error()));
        return fail(fmt::format("{}: {}", title, r.error()));
    }
    // Set here as well because this open does not go through reopen_rig, which returns early for
    // an open rig and would never set it.
    if (auto r = rig.set_cache_timeout(0); !r.ok()) CV_DEBUG(kRigLogTarget, "rig: {}: {}", title, r.error());
    // The rig moves into the result, so the steps below must reach it through opened.
    OpenedRig opened{std::move(rig), facts.ptt_type, title, model_title(setup.model)};
    if (steps.probe_panel) steps.probe_panel(opened);
    // A failed release is logged and the radio still counts as open; a caller cannot take success
    // as proof that PTT is off.
    auto release = steps.release_ptt ? steps.release_ptt(opened, setup) : release_ptt_cat(opened, setup);
    if (!release.ok()) CV_WARN(kRigLogTarget, "rig: {}: releasing PTT at open: {}", title, release.error());
    return opened;
}

}  // namespace corvane::audio
