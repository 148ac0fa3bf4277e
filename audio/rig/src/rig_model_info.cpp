/*
 * Derives the modes and frequency ranges a radio model can transmit from Hamlib's range list, and
 * writes model records as JSON text. mode_groups and model_freq_ranges read the same ranges, one
 * for the mode bits and the other for the limits. default_modes picks the HF and FM modes from a
 * list of names, and the JSON writers return an error instead of throwing when the text cannot be
 * written.
 */
#include "corvane/audio/rig/rig_model_info.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

#include "corvane/audio/rig/hamlib_text.hpp"
#include "corvane/hamlib_binding/rig.hpp"

namespace corvane::audio {

namespace hb = hamlib_binding;

namespace {

// The writer refuses text that is not UTF-8; Hamlib's texts reach the records
// through cstr_to_string, which repairs them, so this fails only on a record
// filled from elsewhere.
Result<std::string> written(const nlohmann::ordered_json& j) {
    try {
        return j.dump();
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

}  // namespace

const std::vector<ModeGroup>& mode_group_rows() {
    static const std::vector<ModeGroup> rows{
        {"USB", {"PKTUSB", "USB"}},
        {"LSB", {"PKTLSB", "LSB"}},
        {"FM", {"PKTFM", "FM", "PKTFMN", "FMN"}},
        {"AM", {"PKTAM", "AM"}},
    };
    return rows;
}

// One offered mode brings in its whole group: a model whose ranges hold only USB gets both PKTUSB
// and USB. The order is that of the table, not of the ranges.
std::vector<std::string> mode_groups(std::uint32_t model) {
    std::uint64_t offered = 0;
    for (const auto& r : hb::model_tx_ranges(model)) offered |= r.modes;
    auto is_offered = [&](const char* name) {
        std::uint64_t bit = hb::parse_mode(name);
        return bit != 0 && (offered & bit) != 0;
    };
    std::vector<std::string> modes;
    for (const auto& row : mode_group_rows()) {
        bool any = is_offered(row.leading) || std::any_of(row.members.begin(), row.members.end(), is_offered);
        if (any) modes.insert(modes.end(), row.members.begin(), row.members.end());
    }
    return modes;
}

std::vector<FreqRange> merge_freq_ranges(std::vector<FreqRange> ranges) {
    // Written as a negated test so that NaN limits go too, along with empty and reversed ranges;
    // the sort and merge below then see only real intervals.
    std::erase_if(ranges, [](const FreqRange& r) { return !(r.second > r.first); });
    std::stable_sort(ranges.begin(), ranges.end(),
                     [](const FreqRange& a, const FreqRange& b) { return std::strong_order(a.first, b.first) < 0; });
    std::vector<FreqRange> merged;
    for (const auto& r : ranges) {
        // Ranges up to 1 Hz apart count as one: 1800000 to 1999999 and 2000000 to 2500000 become
        // 1800000 to 2500000. The larger end is kept because a later range may lie wholly inside
        // the earlier one.
        if (!merged.empty() && merged.back().second + 1.0 >= r.first)
            merged.back().second = std::max(merged.back().second, r.second);
        else merged.push_back(r);
    }
    return merged;
}

std::vector<FreqRange> model_freq_ranges(std::uint32_t model) {
    std::vector<FreqRange> ranges;
    for (const auto& r : hb::model_tx_ranges(model)) ranges.emplace_back(r.start_hz, r.end_hz);
    return merge_freq_ranges(std::move(ranges));
}

// pick_mode falls back to its first choice, so an empty list still gives PKTUSB and PKTFM.
DefaultModes default_modes(const std::vector<std::string>& modes) {
    return {pick_mode(modes, "PKTUSB", "USB"), pick_mode(modes, "PKTFM", "FM")};
}

std::string port_kind(std::int32_t port_type) {
    switch (port_type) {
        case 0: return "none";
        case 1: return "serial";
        case 2:
        case 10: return "network";
        case 9: return "usb";
        default: return "other";
    }
}

Result<std::string> rig_info_json(const RigInfo& info) {
    // The ordered type writes keys in the order they are assigned here, where the plain one would
    // sort them.
    nlohmann::ordered_json j;
    j["id"] = info.id;
    j["mfg"] = info.mfg;
    j["name"] = info.name;
    j["status"] = info.status;
    j["port"] = info.port;
    j["baud"] = info.baud;
    j["framing"] = info.framing;
    j["civaddr"] = info.civaddr ? nlohmann::ordered_json(*info.civaddr) : nlohmann::ordered_json(nullptr);
    j["cat_ptt"] = info.cat_ptt;
    j["ptt_source"] = info.ptt_source;
    j["targetable_vfo"] = info.targetable_vfo;
    j["hf_mode"] = info.hf_mode;
    j["fm_mode"] = info.fm_mode;
    j["modes"] = info.modes;
    auto ranges = nlohmann::ordered_json::array();
    // Each range becomes a two-element array, start before end.
    for (const auto& [start, end] : info.tx_ranges) ranges.push_back({start, end});
    j["tx_ranges"] = std::move(ranges);
    return written(j);
}

Result<std::string> rig_list_json(const RigList& list) {
    nlohmann::ordered_json j;
    j["available"] = list.available;
    j["version"] = list.version;
    auto models = nlohmann::ordered_json::array();
    for (const auto& m : list.models) {
        nlohmann::ordered_json e;
        e["id"] = m.id;
        e["mfg"] = m.mfg;
        e["name"] = m.name;
        e["status"] = m.status;
        models.push_back(std::move(e));
    }
    j["models"] = std::move(models);
    return written(j);
}

}  // namespace corvane::audio
