/*
 * Lists the host's sound devices, finds one by name and chooses an input configuration for it.
 * Listing and lookup share one process-wide lock, so they do not query the host at the same time.
 * An input is opened by passing the result of find_device to pick_input_config.
 */
#include "corvane/audio/sound/device_list.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "corvane/base/text.hpp"
#include "corvane/mutex.hpp"

namespace corvane::audio {
namespace {

Mutex& host_lock() {
    static Mutex mu;
    return mu;
}

bool means_default(const std::optional<std::string>& name) { return !name || name->empty() || *name == "default"; }

}  // namespace

std::string debug_name(const std::optional<std::string>& name) {
    if (!name) return "None";
    return "Some(" + text::quoted(*name) + ")";
}

std::vector<DeviceEntry> list_audio_devices(AudioHost& host) {
    MutexLock lock(host_lock());
    std::vector<DeviceEntry> out;
    for (Direction d : {Direction::Input, Direction::Output}) {
        auto list = host.devices(d);
        // A failed query for one direction is skipped, so the devices of the other are still
        // listed.
        if (!list.ok()) continue;
        for (const auto& dev : *list) out.push_back({d == Direction::Input ? "source" : "sink", dev.name});
    }
    return out;
}

// An exact match anywhere in the list wins over a partial one: with "USB Audio" before "USB",
// asking for "USB" returns the second. Without an exact match the first name containing the text
// is taken.
Result<HostDevice> find_device(AudioHost& host, Direction d, const std::optional<std::string>& name) {
    MutexLock lock(host_lock());
    auto missing = [&] { return fail(fmt::format("no {} device {}", direction_word(d), debug_name(name))); };
    if (means_default(name)) {
        auto dev = host.default_device(d);
        if (!dev) return missing();
        return *dev;
    }
    auto list = TRY(host.devices(d));
    for (const auto& dev : list)
        if (dev.name == *name) return dev;
    for (const auto& dev : list)
        if (dev.name.find(*name) != std::string::npos) return dev;
    return missing();
}

Result<InputChoice> pick_input_config(AudioHost& host, const HostDevice& dev, std::optional<std::uint32_t> rate) {
    StreamConfig def = TRY(host.default_config(dev, Direction::Input));
    std::uint32_t want = rate.value_or(def.rate);
    auto configs = TRY(host.supported_input_configs(dev));
    for (SampleFormat f : kInputFormatOrder) {
        std::vector<SupportedConfig> fit;
        for (const auto& c : configs)
            if (c.format == f && c.min_rate <= want && want <= c.max_rate) fit.push_back(c);
        if (fit.empty()) continue;
        // The format order decides first and channels only within one format: the default count,
        // then the fewest. With a default of 2, choices 1, 2, 4 give 2, and choices 1, 4 give 1.
        // Equal entries keep the host's order.
        std::stable_sort(fit.begin(), fit.end(), [&](const SupportedConfig& a, const SupportedConfig& b) {
            bool ad = a.channels == def.channels, bd = b.channels == def.channels;
            if (ad != bd) return ad;
            return a.channels < b.channels;
        });
        return InputChoice{want, fit.front().channels, f};
    }
    return fail(fmt::format("{}: no input format at {} Hz", dev.name, want));
}

nlohmann::ordered_json device_entry_json(const DeviceEntry& e) {
    nlohmann::ordered_json j;
    j["kind"] = e.kind;
    j["name"] = e.name;
    if (e.digirig) j["digirig"] = *e.digirig;
    return j;
}

}  // namespace corvane::audio
