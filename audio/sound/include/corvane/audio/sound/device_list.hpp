// The station's sound-card list and the look-up of a device by the name the
// operator gave. Every enumeration and look-up runs under one process-wide
// lock (the audio host lock).
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/audio/sound/audio_host.hpp"
#include "corvane/base/result.hpp"

namespace corvane::audio {

// One record of the device list; the sound cards' and the Digirigs' share it
// (one type of this name in the program).
struct DeviceEntry {
    std::string kind;  // "source" (input), "sink" (output) or "digirig"
    std::string name;
    std::optional<nlohmann::ordered_json> digirig = std::nullopt;  // a Digirig's pairing record
    bool operator==(const DeviceEntry&) const = default;
};

// The front-end's record of an entry: {"kind", "name", "digirig"?}, the
// "digirig" key only when the entry has one.
nlohmann::ordered_json device_entry_json(const DeviceEntry& e);

// Every input device, then every output device, in the system's order; a
// direction whose enumeration fails gives nothing.
std::vector<DeviceEntry> list_audio_devices(AudioHost& host);

// Absent, empty or "default": the default device. Otherwise the first device
// named exactly so, else the first whose name contains it (case-sensitive).
// Nothing found: "no input device Some(\"Mic\")" (or None when no name was
// given). Only listed devices are ever answered, never the name as given.
Result<HostDevice> find_device(AudioHost& host, Direction d, const std::optional<std::string>& name);

struct InputChoice {
    std::uint32_t rate;
    int channels;
    SampleFormat format;
};

// The input configuration for a wanted rate (the default configuration's rate
// when none): the first format in kInputFormatOrder with a configuration
// whose range holds the rate; among those, the default channel count first,
// else the fewest channels. None: "{device}: no input format at {rate} Hz".
Result<InputChoice> pick_input_config(AudioHost& host, const HostDevice& dev, std::optional<std::uint32_t> rate);

// The debug form of an optional name: Some("name") with escapes, or None.
std::string debug_name(const std::optional<std::string>& name);

}  // namespace corvane::audio
