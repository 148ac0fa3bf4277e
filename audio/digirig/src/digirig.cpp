/*
 * Turns a tree of USB devices and a list of audio device names into numbered records that each
 * join a sound card to a serial port. find_digirigs splits the nodes into cards and serial
 * devices, with pick choosing each card's input and output name; mark_digirig_devices then matches
 * the two lists by parent. Its sort rests on name_words, so hub 1-2 comes before 1-10. Nothing is
 * kept between calls, and only the two-argument find_digirigs reads the system's own tree.
 */
#include "corvane/audio/digirig/digirig.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <optional>

#include "corvane/audio/ports/hid_devices.hpp"

namespace corvane::audio {
namespace {

// The first value of a text word, so a smaller number sorts before text at the same position; two
// text words then compare by their strings.
constexpr std::uint64_t kTextWord = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kHugeNumber = kTextWord - 1;

bool is_cp210x(std::uint16_t vid, std::uint16_t pid) {
    static constexpr std::uint16_t kIds[] = {0xea60, 0xea61, 0xea63, 0xea70, 0xea71, 0xea7a, 0xea7b};
    return vid == 0x10c4 && std::find(std::begin(kIds), std::end(kIds), pid) != std::end(kIds);
}

// The card an ALSA name refers to: "sysdefault:CARD=Device" and
// "hw:CARD=Device,DEV=0" by id, "hw:1,0" by number; names without one
// ("default", "pulse") refer to none.
std::optional<std::string> card_of(std::string_view name) {
    auto colon = name.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    auto arg = name.substr(colon + 1);
    // Without a comma, find gives npos and substr keeps the whole argument, so
    // "sysdefault:CARD=Device" and "hw:CARD=Device,DEV=0" both end as "Device".
    arg = arg.substr(0, arg.find(','));
    if (arg.starts_with("CARD=")) arg.remove_prefix(5);
    if (arg.empty()) return std::nullopt;
    return std::string(arg);
}

int name_rank(std::string_view name) {
    if (name.starts_with("sysdefault:")) return 0;
    if (name.starts_with("plughw:")) return 1;
    return 2;
}

// The preferred name of the card among the entries of one kind.
std::optional<std::string> pick(const std::vector<DeviceEntry>& audio, const char* kind,
                                const std::vector<std::string>& refs) {
    std::optional<std::string> best;
    for (const auto& e : audio) {
        if (e.kind != kind) continue;
        auto card = card_of(e.name);
        // The whole id or number must be equal: "Device" does not match a card known as
        // "Device_1".
        if (!card || std::find(refs.begin(), refs.end(), *card) == refs.end()) continue;
        // Rank decides first and the name breaks ties, so the order of the list does not matter:
        // of a "hw:" and a "dsnoop:" name, both rank 2, "dsnoop:" wins.
        if (!best || std::pair(name_rank(e.name), e.name) < std::pair(name_rank(*best), *best)) best = e.name;
    }
    return best;
}

std::string with_name(const std::string& id, const std::string& name) { return name.empty() ? id : id + " " + name; }

}  // namespace

nlohmann::ordered_json digirig_json(const DigirigEntry& e) {
    nlohmann::ordered_json o;
    o["n"] = e.n;
    o["backend"] = e.backend;
    o["input"] = e.input;
    o["output"] = e.output;
    o["serial_port"] = e.serial_port;
    o["cm108_device"] = e.cm108_device;
    o["sound_card"] = e.sound_card;
    o["serial"] = e.serial;
    o["location"] = e.location;
    return o;
}

std::vector<NameWord> name_words(std::string_view text) {
    std::vector<NameWord> words;
    size_t i = 0;
    while (i < text.size()) {
        size_t j = i;
        bool digits = text[i] >= '0' && text[i] <= '9';
        while (j < text.size() && (text[j] >= '0' && text[j] <= '9') == digits) ++j;
        auto run = text.substr(i, j - i);
        if (digits) {
            std::uint64_t v = 0;
            bool over = false;
            for (char c : run) {
                unsigned d = static_cast<unsigned>(c - '0');
                // Checked before multiplying, since unsigned arithmetic would wrap silently. At v
                // = 1844674407370955161 a digit 5 still fits and gives 2^64 - 1; a digit 6 lowers
                // the limit to 1844674407370955160 and sets over.
                if (v > (kTextWord - d) / 10) over = true;
                if (!over) v = v * 10 + d;
            }
            words.emplace_back(over ? kHugeNumber : v, "");
        } else {
            words.emplace_back(kTextWord, std::string(run));
        }
        i = j;
    }
    return words;
}

std::vector<DigirigEntry> mark_digirig_devices(std::vector<CardInfo> cards, const std::vector<SerialInfo>& serials) {
    std::stable_sort(cards.begin(), cards.end(), [](const CardInfo& a, const CardInfo& b) {
        return std::pair(name_words(a.parent), name_words(a.instance)) <
               std::pair(name_words(b.parent), name_words(b.instance));
    });
    std::vector<DigirigEntry> out;
    for (const auto& card : cards) {
        auto same_parent = [&](const auto& x) { return x.parent == card.parent; };
        // The card counts itself, so 1 means it is alone. Two cards under one parent are both
        // skipped, as nothing here tells which of them belongs with the port.
        if (std::count_if(cards.begin(), cards.end(), same_parent) != 1) continue;
        if (std::count_if(serials.begin(), serials.end(), same_parent) != 1) continue;
        const auto& serial = *std::find_if(serials.begin(), serials.end(), same_parent);
        // The size is read before the push, so entries are numbered 1, 2, ... with no gaps for
        // skipped cards.
        out.push_back({out.size() + 1, card.backend, card.input, card.output, serial.port, card.usb_id,
                       with_name(card.usb_id, card.name), with_name(usb_id_text(serial.vid, serial.pid), serial.name),
                       card.parent});
    }
    return out;
}

std::pair<std::vector<CardInfo>, std::vector<SerialInfo>> find_digirigs(const std::string& backend,
                                                                        const std::vector<DeviceEntry>& audio,
                                                                        const std::vector<UsbNode>& tree) {
    std::pair<std::vector<CardInfo>, std::vector<SerialInfo>> found;
    for (const auto& node : tree) {
        if (is_cm108_family(node.vid, node.pid)) {
            auto input = pick(audio, "source", node.card_refs);
            auto output = pick(audio, "sink", node.card_refs);
            // A card lacking either name is dropped here, so it does not count as a second card
            // under its parent when pairing.
            if (!input || !output) continue;
            found.first.push_back({node.parent, node.instance, node.name, backend, *input, *output,
                                   usb_id_text(node.vid, node.pid), node.vid, node.pid});
        } else if (is_cp210x(node.vid, node.pid) && !node.ttys.empty()) {
            // Only the first tty is recorded; a device with several still counts as one serial
            // device in the pairing.
            found.second.push_back({node.parent, node.instance, node.name, node.ttys.front(), node.vid, node.pid});
        }
    }
    return found;
}

std::pair<std::vector<CardInfo>, std::vector<SerialInfo>> find_digirigs(const std::string& backend,
                                                                        const std::vector<DeviceEntry>& audio) {
    return find_digirigs(backend, audio, udev_usb_nodes());
}

}  // namespace corvane::audio
