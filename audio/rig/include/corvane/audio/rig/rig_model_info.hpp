// What the settings view shows of a Hamlib model before any radio opens: the
// modes to offer, the default HF and FM modes, the merged transmit ranges, and
// the JSON answers of the model list and of one model's details.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "corvane/base/result.hpp"

namespace corvane::audio {

struct ModeGroup {
    const char* leading;
    std::vector<const char*> members;
};
// USB, LSB, FM and AM, in this order, each with its data mode first.
const std::vector<ModeGroup>& mode_group_rows();

// The whole row of every family the model offers any name of, offered by its
// transmit ranges; empty for a model Hamlib does not have.
std::vector<std::string> mode_groups(std::uint32_t model);

using FreqRange = std::pair<double, double>;  // start, end in Hz
// The model's transmit ranges with an end above their start, sorted by start,
// touching ones (within 1 Hz) and overlapping ones joined.
std::vector<FreqRange> model_freq_ranges(std::uint32_t model);
// The joining rule on its own, for ranges from anywhere.
std::vector<FreqRange> merge_freq_ranges(std::vector<FreqRange> ranges);

struct DefaultModes {
    std::string hf, fm;
    bool operator==(const DefaultModes&) const = default;
};
// PKTUSB, else USB, else PKTUSB; PKTFM, else FM, else PKTFM.
DefaultModes default_modes(const std::vector<std::string>& modes);

// One model's details as the Radio settings show them.
struct RigInfo {
    std::uint32_t id = 0;
    std::string mfg, name, status;
    std::string port;  // "none", "serial", "network", "usb" or "other"
    std::uint32_t baud = 0;
    std::string framing;  // "8N1"; empty when not serial
    std::optional<std::string> civaddr;
    bool cat_ptt = false;
    bool ptt_source = false;
    bool targetable_vfo = false;
    std::string hf_mode, fm_mode;
    std::vector<std::string> modes;
    std::vector<FreqRange> tx_ranges;
};
Result<std::string> rig_info_json(const RigInfo& info);

struct RigListEntry {
    std::uint32_t id = 0;
    std::string mfg, name, status;
};
struct RigList {
    bool available = true;
    std::string version;
    std::vector<RigListEntry> models;
};
Result<std::string> rig_list_json(const RigList& list);

// The port kind of a Hamlib port type: 0 none, 1 serial, 2 and 10 network,
// 9 usb, anything else other.
std::string port_kind(std::int32_t port_type);

}  // namespace corvane::audio
