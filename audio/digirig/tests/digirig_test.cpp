// Digirig pairing over tables: the natural-order key, the pairing rules, and
// the choice of a card's audio names from the device list.
#include <gtest/gtest.h>

#include <algorithm>

#include "corvane/audio/digirig/digirig.hpp"

namespace corvane::audio {
namespace {

// "1" comes first because its number is below the marker of a text word, and "COM" precedes "COM2"
// because a word list that is the beginning of another is the smaller one.
TEST(NameWords, NaturalOrder) {
    std::vector<std::string> names{"COM10", "COM2", "COM", "1"};
    std::stable_sort(names.begin(), names.end(),
                     [](const auto& a, const auto& b) { return name_words(a) < name_words(b); });
    EXPECT_EQ(names, (std::vector<std::string>{"1", "COM", "COM2", "COM10"}));
    EXPECT_EQ(name_words("1-1.10"),
              (std::vector<NameWord>{{1, ""}, {UINT64_MAX, "-"}, {1, ""}, {UINT64_MAX, "."}, {10, ""}}));
    EXPECT_EQ(name_words("007"), name_words("7"));  // leading zeros compare equal
    // Twenty nines exceed 2^64 - 1, so the run becomes 2^64 - 2, while the text after it still
    // forms a word of its own.
    EXPECT_EQ(name_words("99999999999999999999x"), (std::vector<NameWord>{{UINT64_MAX - 1, ""}, {UINT64_MAX, "x"}}));
    EXPECT_EQ(name_words("18446744073709551615"), (std::vector<NameWord>{{UINT64_MAX, ""}}));  // fits
    EXPECT_TRUE(name_words("").empty());
}

// The instance doubles as the ALSA card id in both audio names. The usb_id text must be kept in
// step with the numeric ids by hand, since pairing copies the text and does not derive it.
CardInfo card(std::string parent, const std::string& instance, std::string name = "USB Audio Device") {
    return {std::move(parent),
            instance,
            std::move(name),
            "alsa",
            "sysdefault:CARD=" + instance,
            "sysdefault:CARD=" + instance,
            "0d8c:0012",
            0x0d8c,
            0x0012};
}
// The instance can be a fixed "x" because pairing does not read it for serial devices; the parent
// alone decides the match.
SerialInfo serial(std::string parent, std::string port, std::string name = "CP2102N USB to UART Bridge Controller") {
    return {std::move(parent), "x", std::move(name), std::move(port), 0x10c4, 0xea60};
}

TEST(DigirigPairing, Rules) {
    struct Case {
        const char* name;
        std::vector<CardInfo> cards;
        std::vector<SerialInfo> serials;
        std::vector<std::string> want_ports;  // the entries' serial ports, numbered 1, 2, ...
    };
    // In the first case hub 1-2 sorts before 1-10, since 2 < 10, so ttyUSB1 leads although its
    // card is given second; plain byte order would reverse them. In the second, 1-1 has two cards,
    // so only the card on 1-3 is left.
    const Case cases[] = {
        {"two Digirigs in natural order of their hubs",
         {card("1-10", "a"), card("1-2", "b")},
         {serial("1-10", "/dev/ttyUSB0"), serial("1-2", "/dev/ttyUSB1")},
         {"/dev/ttyUSB1", "/dev/ttyUSB0"}},
        {"a second card on the hub stops the pairing for both",
         {card("1-1", "a"), card("1-1", "b"), card("1-3", "c")},
         {serial("1-1", "/dev/ttyUSB0"), serial("1-3", "/dev/ttyUSB1")},
         {"/dev/ttyUSB1"}},
        {"two serial devices under the parent: none",
         {card("1-1", "a")},
         {serial("1-1", "/dev/ttyUSB0"), serial("1-1", "/dev/ttyUSB1")},
         {}},
        {"no serial device under the parent: none", {card("1-1", "a")}, {serial("1-2", "/dev/ttyUSB0")}, {}},
        {"no cards", {}, {serial("1-1", "/dev/ttyUSB0")}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = mark_digirig_devices(c.cards, c.serials);
        std::vector<std::string> ports;
        for (size_t i = 0; i < got.size(); ++i) {
            // The number follows the position in the result, not among the cards: in the second
            // case the third card gets number 1.
            EXPECT_EQ(got[i].n, i + 1);
            ports.push_back(got[i].serial_port);
        }
        EXPECT_EQ(ports, c.want_ports);
    }
}

// An empty serial name leaves the bare "10c4:ea60" with no trailing space, while the card shows
// its ids and name. The dumped text is compared whole, so the order of the JSON keys is checked
// too.
TEST(DigirigPairing, EntryAndItsJson) {
    auto got = mark_digirig_devices({card("1-1", "Device")}, {serial("1-1", "/dev/ttyUSB0", "")});
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(digirig_json(got[0]).dump(),
              R"({"n":1,"backend":"alsa","input":"sysdefault:CARD=Device","output":"sysdefault:CARD=Device",)"
              R"("serial_port":"/dev/ttyUSB0","cm108_device":"0d8c:0012","sound_card":"0d8c:0012 USB Audio Device",)"
              R"("serial":"10c4:ea60","location":"1-1"})");
}

TEST(DigirigPairing, CardNamesFromTheAudioList) {
    // For Device the sources include sysdefault, listed after its other names, but the sinks go no
    // further than plughw, so its input and output differ. Card 2 is listed only by number, X only
    // as a sink and Device_1 only as a source.
    const std::vector<DeviceEntry> audio{
        {"source", "default"},
        {"source", "hw:CARD=Device,DEV=0"},
        {"source", "dsnoop:CARD=Device,DEV=0"},
        {"source", "plughw:CARD=Device,DEV=0"},
        {"source", "sysdefault:CARD=Device"},
        {"source", "sysdefault:CARD=PCH"},
        {"sink", "dmix:CARD=Device,DEV=0"},
        {"sink", "plughw:CARD=Device,DEV=0"},
        {"sink", "hw:2,0"},
        {"source", "hw:2,0"},
        {"sink", "sysdefault:CARD=X"},
        {"source", "front:CARD=Device_1,DEV=0"},
    };
    struct Case {
        const char* name;
        UsbNode node;
        // Empty when the node must give no card at all.
        std::optional<std::pair<std::string, std::string>> want;  // input, output
    };
    // Device_1 has a source but no sink; if ids were matched by their beginning, the sinks of
    // Device would supply one and a card would appear. The last node's refs do match the list, so
    // only its USB ids keep it out.
    const Case cases[] = {
        {"sysdefault, then plughw",
         {"1-1", "1-1.1", "USB Audio Device", 0x0d8c, 0x0012, {"Device", "1"}, {}},
         std::pair{"sysdefault:CARD=Device", "plughw:CARD=Device,DEV=0"}},
        {"a card named by its number",
         {"1-1", "1-1.1", "", 0x0d8c, 0x0012, {"Other", "2"}, {}},
         std::pair{"hw:2,0", "hw:2,0"}},
        {"a playback-only card is no card", {"1-1", "1-1.1", "", 0x0d8c, 0x0012, {"X", "9"}, {}}, std::nullopt},
        {"an id that only begins like another card's",
         {"1-1", "1-1.1", "", 0x0d8c, 0x0012, {"Device_1", "3"}, {}},
         std::nullopt},
        {"not of the CM108 family", {"1-1", "1-1.1", "", 0x046d, 0x0a44, {"Device", "1"}, {}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto [cards, serials] = find_digirigs("alsa", audio, {c.node});
        EXPECT_TRUE(serials.empty());
        if (!c.want) {
            EXPECT_TRUE(cards.empty());
            continue;
        }
        // Ends the whole test on a wrong count, since cards[0] is read below; the cases after it
        // are then not run.
        ASSERT_EQ(cards.size(), 1u);
        EXPECT_EQ(cards[0].input, c.want->first);
        EXPECT_EQ(cards[0].output, c.want->second);
        EXPECT_EQ(cards[0].usb_id, "0d8c:0012");
        EXPECT_EQ(cards[0].backend, "alsa");
    }
    // Only CP210x serial ids with a port count.
    auto [cards, serials] =
        find_digirigs("alsa", audio,
                      {{"1-1", "1-1.2", "CP2102", 0x10c4, 0xea60, {}, {"/dev/ttyUSB3", "/dev/ttyUSB4"}},
                       {"1-1", "1-1.3", "", 0x10c4, 0xea62, {}, {"/dev/ttyUSB5"}},
                       {"1-1", "1-1.4", "", 0x10c4, 0xea70, {}, {}},
                       {"1-1", "1-1.5", "", 0x1a86, 0x7523, {}, {"/dev/ttyUSB6"}}});
    EXPECT_TRUE(cards.empty());
    // One of the four nodes is left: ea62 is not among the accepted product ids, the ea70 device
    // has no port, and 1a86 is another vendor id. The device with two ports gives only its first,
    // ttyUSB3.
    EXPECT_EQ(serials, (std::vector<SerialInfo>{{"1-1", "1-1.2", "CP2102", "/dev/ttyUSB3", 0x10c4, 0xea60}}));
}

}  // namespace
}  // namespace corvane::audio
