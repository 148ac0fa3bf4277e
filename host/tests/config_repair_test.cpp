/*
 * Checks how repair_config makes a loaded configuration valid. It takes the validator's message,
 * looks for a key in it that was read from the file, and puts that key back to its default if this
 * changes the message; then it validates again, until no message is left. The Config is changed in
 * place and each reset leaves an error note. The small helpers for finding, listing and resetting
 * keys are tested first.
 */
#include <gtest/gtest.h>

#include "corvane/host/config_load.hpp"
#include "corvane/host/config_repair.hpp"
#include "corvane/host/config_validate.hpp"

namespace corvane::host {
namespace {

// The result is the offset of the first whole match. A name running on into another letter or an
// underscore does not count, nor does one preceded by a letter or a dot, but a full stop, comma or
// quote may follow. In "rig.splitx rig.split" the search passes over the longer name and answers
// 11.
TEST(FindKey, WholeNamesOnly) {
    struct Case {
        const char* message;
        const char* key;
        std::optional<size_t> at;
    } cases[] = {
        {"rig.split_vfo \"b\" (auto, A, B)", "rig.split", std::nullopt},
        {"rig.split needs rig.tx_freq_hz", "rig.split", 0},
        {"turn rig.set_mode, rig.set_freq and rig.split off", "rig.split", 36},
        {"ends with rig.split", "rig.split", 10},
        {"x rig.split.", "rig.split", 2},
        {"see xrig.split", "rig.split", std::nullopt},
        {".rig.split", "rig.split", std::nullopt},
        {"rig.splitx rig.split\"", "rig.split", 11},
        {"ptt.method \"hamlib\"", "ptt.method", 0},
        {"", "ptt.method", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(find_key_in_message(c.message, c.key), c.at) << c.message;
}

TEST(ListOps, DedupAndRetain) {
    // Equal names stand side by side here, so this case covers neighbouring repeats only.
    std::vector<std::string> keys{"a", "a", "b", "c", "c"};
    dedup_keys(keys);
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "b", "c"}));
    retain_other_keys(keys, "b");
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "c"}));
}

TEST(ResetKey, ToDefaultOrNone) {
    Config c;
    c.modem.bandwidth = 1000;
    c.ptt.method = "gpio";
    // The result is an optional Config with one key reset; the other changed key, ptt.method, is
    // carried over.
    auto r = reset_key_to_default(c, "modem.bandwidth");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->modem.bandwidth, 2300u);
    EXPECT_EQ(r->ptt.method, "gpio");
    // A section name, an unknown key and an unknown section give no result.
    EXPECT_FALSE(reset_key_to_default(c, "modem"));
    EXPECT_FALSE(reset_key_to_default(c, "modem.nope"));
    EXPECT_FALSE(reset_key_to_default(c, "nope.mode"));
    Config big;
    // One value above 9223372036854775807 stops the reset of any key, here log.keep. Callers must
    // therefore expect no result even for a known key.
    big.log.max_mb = 18446744073709551615ull;
    EXPECT_FALSE(reset_key_to_default(big, "log.keep"));
}

// The text must be valid TOML, since value() is taken without a check.
LoadedConfig load(std::string_view text) { return parse_config_text(text).value(); }

TEST(Repair, ValidIsUntouched) {
    auto l = load("[modem]\nbandwidth = 500\n");
    Config before = l.config;
    auto notes = repair_config(l.config, l.keys_read).value();
    EXPECT_TRUE(notes.empty());
    EXPECT_EQ(l.config, before);
}

TEST(Repair, ResetsTheNamedKeyWithANote) {
    auto l = load("[ptt]\nmethod = \"gpio\"\n[modem]\nbandwidth = 500\n");
    auto notes = repair_config(l.config, l.keys_read).value();
    ASSERT_EQ(notes.size(), 1u);
    // The text is the validator's message, a semicolon and the default now in force.
    EXPECT_EQ(notes[0], (LoadNote{"ptt.method", true,
                                  "ptt.method \"gpio\" (host, vox, rigctld, serial, cm108, trusdx, hamlib); "
                                  "ptt.method is \"host\" (its default)"}));
    EXPECT_EQ(l.config.ptt.method, "host");
    EXPECT_EQ(l.config.modem.bandwidth, 500u);
}

TEST(Repair, FirstNamedKeyWhoseResetChangesTheMessage) {
    // Rule 35 names rig.control first; resetting it cures the rule.
    auto l = load("[rig]\ncontrol = \"read\"\nset_freq = true\n");
    auto notes = repair_config(l.config, l.keys_read).value();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].key, "rig.control");
    // set_freq was read from the file too, but it survives because one reset already made the
    // configuration valid.
    EXPECT_TRUE(l.config.rig.set_freq);
}

TEST(Repair, SkipsANamedKeyWhoseResetLeavesTheMessage) {
    // "rig.tx_offset_hz needs rig.rx_freq_hz": resetting rig.rx_freq_hz (a
    // key read, at 0 already) changes nothing; rig.tx_offset_hz then goes.
    auto l = load("[rig]\nsplit = \"rig\"\ntx_offset_hz = 600\nrx_freq_hz = 0\n");
    // Two turns are needed. The first sets tx_offset_hz from 600 to 0, which brings up the split
    // rule; the second resets rig.split.
    auto notes = repair_config(l.config, l.keys_read).value();
    ASSERT_GE(notes.size(), 1u);
    EXPECT_EQ(notes[0].key, "rig.tx_offset_hz");
    EXPECT_EQ(notes[0].text, "rig.tx_offset_hz needs rig.rx_freq_hz; rig.tx_offset_hz is 0 (its default)");
    EXPECT_TRUE(validate_config(l.config).ok());
    // The next turn worked on the new message: the split then needs a
    // transmit frequency, and resetting rig.split cures it.
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[1].key, "rig.split");
    // The first 53 characters are the validator's message with its semicolon; what follows names
    // the default.
    EXPECT_EQ(notes[1].text.substr(0, 53), "rig.split needs rig.tx_freq_hz (or rig.tx_offset_hz);");
}

TEST(Repair, SecondPassWhenTheMessageNamesNoKeyRead) {
    // The message names ptt.method and rig.model, but only audio.backend was
    // read (the file set "trusdx" with the default method "host").
    auto l = load("[audio]\nbackend = \"trusdx\"\n");
    // No key read is named, so the keys that were read are tried although the message does not
    // mention them. Resetting audio.backend removes the complaint.
    auto notes = repair_config(l.config, l.keys_read).value();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].key, "audio.backend");
    EXPECT_EQ(l.config.audio.backend, "alsa");
}

TEST(Repair, KeysNotReadAreNeverReset) {
    Config c;
    c.ptt.method = "gpio";  // not read from any file
    // With an empty list of keys read there is nothing to reset. The validator's message comes
    // back as the error, without a default added, and the Config stays as it was.
    auto r = repair_config(c, {});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "ptt.method \"gpio\" (host, vox, rigctld, serial, cm108, trusdx, hamlib)");
    EXPECT_EQ(c.ptt.method, "gpio");
}

TEST(Repair, DuplicatesAndOrderOfKeysRead) {
    auto l = load("[modem]\nretries = 0\nbandwidth = 1000\n");
    // The list begins with retries and repeats both names. The notes still follow the order in
    // which validation complains, with one for each key.
    std::vector<std::string> keys{"modem.retries", "modem.bandwidth", "modem.retries", "modem.bandwidth"};
    auto notes = repair_config(l.config, keys).value();
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].key, "modem.bandwidth");  // rule 5 before rule 8
    EXPECT_EQ(notes[1].key, "modem.retries");
}

}  // namespace
}  // namespace corvane::host
