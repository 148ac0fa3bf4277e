/*
 * Answers the page's questions about radios from Hamlib's model table and from the settings of a
 * rig handle. The settings come back as text, so rig_conf_number turns them into numbers, and the
 * framing, baud and CI-V address of rig_info are built on it. test_rig checks that a model and,
 * for a serial radio, a port are chosen before it hands the setup to the actual test.
 */
#include "corvane/host/webapi_rig.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

#include <hamlib/rig.h>

#include "corvane/base/text.hpp"
#include "corvane/hamlib_binding/model.hpp"
#include "corvane/host/config_derived.hpp"

namespace corvane::host::webapi {

namespace hb = hamlib_binding;

namespace {

// Hamlib's makers and model names are ASCII; the comparison lowers ASCII
// letters and leaves every other byte as it is.
bool by_maker_then_name(const audio::RigListEntry& a, const audio::RigListEntry& b) {
    auto ka = std::make_pair(text::ascii_lower(a.mfg), text::ascii_lower(a.name));
    auto kb = std::make_pair(text::ascii_lower(b.mfg), text::ascii_lower(b.name));
    return ka < kb;
}

// The first letter stands for the whole word, in upper case: "Even" and "even" both give 'E'. A
// setting that fails, is empty or starts with no letter counts as 'N'.
char parity_letter(hb::HamlibRig& rig) {
    auto value = rig.get_conf("serial_parity");
    if (!value.ok() || value->empty()) return 'N';
    char c = (*value)[0];
    if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z') return c;
    return 'N';
}

// The setting is read as a decimal number and shown in hex with at least two digits: "148" gives
// "0x94", "4" gives "0x04".
std::optional<std::string> default_civaddr(hb::HamlibRig& rig) {
    if (!rig.has_conf("civaddr")) return std::nullopt;
    auto n = rig_conf_number(rig, "civaddr");
    if (!n) return std::nullopt;
    return fmt::format("0x{:02x}", *n);
}

}  // namespace

audio::RigList list_rigs() {
    audio::RigList list;
    list.version = hb::hamlib_version();
    for (const auto& m : hb::list_models())
        list.models.push_back({static_cast<std::uint32_t>(m.id), m.mfg, m.name, m.status});
    // Stable, so models equal in maker and name but for case keep the order list_models gave them.
    std::stable_sort(list.models.begin(), list.models.end(), by_maker_then_name);
    return list;
}

// The whole trimmed text must be an unsigned decimal number that fits 32 bits: " +15 " gives 15,
// while "", "-1", "12x" and "4294967296" give nothing.
std::optional<std::uint32_t> rig_conf_number(hb::HamlibRig& rig, std::string_view name) {
    auto value = rig.get_conf(name);
    if (!value.ok()) return std::nullopt;
    std::string_view digits = text::trim(*value);
    // from_chars takes no plus sign, so one is dropped here; the second of "++7" still makes it
    // fail.
    if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
    std::uint32_t n = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    // from_chars stops quietly at the first character that is no digit, so the end must be
    // compared too.
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return n;
}

// Settings that cannot be read fall back to 8 data bits, no parity and 1 stop bit, which gives
// "8N1".
std::string rig_framing(hb::HamlibRig& rig) {
    auto data_bits = rig_conf_number(rig, "data_bits").value_or(8);
    auto stop_bits = rig_conf_number(rig, "stop_bits").value_or(1);
    return fmt::format("{}{}{}", data_bits, parity_letter(rig), stop_bits);
}

Result<audio::RigInfo> rig_info(std::uint32_t model) {
    auto record = hb::rig_model(model);
    if (!record) return fail(fmt::format("Hamlib has no rig model {}", model));
    hb::HamlibRig rig = TRY(hb::HamlibRig::create(model));
    audio::RigInfo info;
    info.id = model;
    info.mfg = record->mfg;
    info.name = record->name;
    info.status = record->status;
    info.port = audio::port_kind(record->port_type);
    if (record->port_type == RIG_PORT_SERIAL) {
        info.framing = rig_framing(rig);
        info.baud = rig_conf_number(rig, "serial_speed").value_or(0);
    }
    info.civaddr = default_civaddr(rig);
    // A negative type counts as CAT keying too, but only RIG_PTT_RIG_MICDATA offers the choice of
    // audio source.
    info.cat_ptt = record->ptt_type == RIG_PTT_RIG || record->ptt_type == RIG_PTT_RIG_MICDATA || record->ptt_type < 0;
    info.ptt_source = record->ptt_type == RIG_PTT_RIG_MICDATA;
    info.targetable_vfo = record->targetable_vfo != 0;
    info.modes = audio::mode_groups(model);
    auto modes = audio::default_modes(info.modes);
    info.hf_mode = modes.hf;
    info.fm_mode = modes.fm;
    info.tx_ranges = audio::model_freq_ranges(model);
    return info;  // the rig is freed under the Hamlib lock as it goes
}

Result<std::string> test_rig(const Config& config, const audio::RigTestLimits& limits) {
    if (config.rig.model == 0) return fail("choose the radio's model first");
    RigSetup setup = rig_setup_from_config(config);
    // Only a model known to use a serial port needs one here; others go on with an empty port.
    if (setup.port.empty()) {
        // A model that is unknown here is left for the open to refuse.
        if (auto info = rig_info(setup.model); info.ok() && info->port == "serial")
            return fail("choose the radio's CAT port first");
    }
    return audio::run_rig_test(setup, limits);
}

}  // namespace corvane::host::webapi
