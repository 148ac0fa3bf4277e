// Digirig pairing: a Digirig holds a CM108-family sound chip and a CP210x
// serial chip behind one USB hub of its own. Each such sound card (with both
// an input and an output among the audio device names) is paired with the
// one CP210x port under the same parent node, giving the settings of that
// Digirig in one record.
//
// On Linux the tree is the kernel's (through udev): a USB device's own
// "sound" card and "tty" children, its parent hub as the shared node, and
// the card's ALSA names taken from the audio device list, so that the
// front-end can choose them as they are listed.
//
//     auto [cards, serials] = find_digirigs("alsa", list_audio_devices(host));
//     for (const auto& d : mark_digirig_devices(cards, serials)) ...
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corvane/audio/sound/device_list.hpp"

namespace corvane::audio {

struct CardInfo {
    std::string parent;         // the parent node (the hub's USB port path, "1-1"); empty when unknown
    std::string instance;       // the device's own node ("1-1.1")
    std::string name;           // its product text; empty when none
    std::string backend;        // the audio back end the names belong to
    std::string input, output;  // audio device names of the card
    std::string usb_id;         // "0d8c:0012"
    std::uint16_t vid = 0, pid = 0;
    bool operator==(const CardInfo&) const = default;
};

struct SerialInfo {
    std::string parent, instance, name;
    std::string port;  // the device node, "/dev/ttyUSB0"
    std::uint16_t vid = 0, pid = 0;
    bool operator==(const SerialInfo&) const = default;
};

struct DigirigEntry {
    std::uint64_t n = 0;  // from 1
    std::string backend, input, output, serial_port, cm108_device, sound_card, serial, location;
    bool operator==(const DigirigEntry&) const = default;
};
// {"n", "backend", "input", "output", "serial_port", "cm108_device", "sound_card", "serial", "location"}
nlohmann::ordered_json digirig_json(const DigirigEntry& e);

// The natural-order key: runs of digits as their value (2^64 - 2 when too
// long), other runs as (2^64 - 1, text). COM2 before COM10.
using NameWord = std::pair<std::uint64_t, std::string>;
std::vector<NameWord> name_words(std::string_view text);

// Cards sorted by parent, then instance, in natural order; a card alone
// under its parent with exactly one serial device there gives an entry.
std::vector<DigirigEntry> mark_digirig_devices(std::vector<CardInfo> cards, const std::vector<SerialInfo>& serials);

// One USB device of the kernel's tree with what hangs off it.
struct UsbNode {
    std::string parent, instance, name;
    std::uint16_t vid = 0, pid = 0;
    std::vector<std::string> card_refs;  // its ALSA cards, each by id and by number ("Device", "1")
    std::vector<std::string> ttys;       // its serial device nodes
};
// Every USB device (not its interfaces) in udev's order; nothing when udev
// cannot be read.
std::vector<UsbNode> udev_usb_nodes();

// The cards and serial devices of a tree. A card's input and output are its
// names in `audio` ("source" and "sink" entries): sysdefault (ALSA's shared,
// converting device of the card) first, then plughw, then the smallest name.
std::pair<std::vector<CardInfo>, std::vector<SerialInfo>> find_digirigs(const std::string& backend,
                                                                        const std::vector<DeviceEntry>& audio,
                                                                        const std::vector<UsbNode>& tree);
// The same over the system's tree. Never fails: what cannot be read is left out.
std::pair<std::vector<CardInfo>, std::vector<SerialInfo>> find_digirigs(const std::string& backend,
                                                                        const std::vector<DeviceEntry>& audio);

}  // namespace corvane::audio
