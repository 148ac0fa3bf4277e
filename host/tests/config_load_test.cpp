/*
 * Checks the lenient loader, which turns TOML text or a JSON object into a LoadedConfig. Each
 * known key is tried separately: an accepted value goes into config and its name into keys_read,
 * while a refused one keeps its default and leaves an error note. Unknown names leave a non-error
 * note and are carried along in extra. Only broken syntax, or JSON that the configuration cannot
 * hold, fails the load as a whole. The helpers for default texts, notes and their log levels are
 * checked at the end.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "corvane/host/config_load.hpp"
#include "corvane/log/log.hpp"

namespace corvane::host {
namespace {

// EXPECT is used because ASSERT needs a function returning void. After a failed parse the caller
// gets an empty LoadedConfig and runs on, so tests that index notes assert the size first.
LoadedConfig load(std::string_view text, LoadOptions options = {}) {
    auto r = parse_config_text(text, options);
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? std::move(r).value() : LoadedConfig{};
}

TEST(Load, EmptyTextIsTheDefault) {
    auto l = load("");
    EXPECT_EQ(l.config, Config{});
    EXPECT_TRUE(l.notes.empty());
    EXPECT_TRUE(l.keys_read.empty());
    EXPECT_TRUE(l.extra.empty());
}

// The flag after the key is true for a refused value and false for an unknown name. An error text
// joins the key, the value as TOML, the reason and the default now in force. A wrongly typed
// section gives one note for the section instead of one for each key.
TEST(Load, NoteTexts) {
    struct Case {
        const char* toml;
        LoadNote note;
    } cases[] = {
        {"[modem]\nbandwidth = \"wide\"\n",
         {"modem.bandwidth", true,
          "modem.bandwidth = \"wide\": invalid type: string \"wide\", expected u32; modem.bandwidth is 2300 "
          "(its default)"}},
        {"[host]\ncmd_port = 70000\n",
         {"host.cmd_port", true,
          "host.cmd_port = 70000: invalid value: integer `70000`, expected u16; host.cmd_port is 8300 (its "
          "default)"}},
        {"[ptt]\nmethod = [1, \"a\"]\n",
         {"ptt.method", true,
          "ptt.method = [1, \"a\"]: invalid type: sequence, expected a string; ptt.method is \"host\" (its "
          "default)"}},
        {"[station]\nmycalls = {a = 1}\n",
         {"station.mycalls", true,
          "station.mycalls = { a = 1 }: invalid type: map, expected a sequence; station.mycalls is [] (its "
          "default)"}},
        {"[rig]\npoll = \"fast\"\n",
         {"rig.poll", true,
          "rig.poll = \"fast\": invalid type: string \"fast\", expected f64; rig.poll is 1.0 (its default)"}},
        {"host = 5\n", {"host", true, "host = 5: not a section; [host] takes its defaults"}},
        {"[[log]]\nkeep = 1\n", {"log", true, "log = [{ keep = 1 }]: not a section; [log] takes its defaults"}},
        {"[modem]\ncolour = 1\n",
         {"modem.colour", false, "unknown key modem.colour ignored (not a setting of this version)"}},
        {"version = 3\n", {"version", false, "unknown key version ignored (not a setting of this version)"}},
        {"[foo]\n", {"foo", false, "unknown key foo ignored (not a setting of this version)"}},
    };
    for (const auto& c : cases) {
        auto l = load(c.toml);
        ASSERT_EQ(l.notes.size(), 1u) << c.toml;
        EXPECT_EQ(l.notes[0], c.note) << c.toml;
        // Holds for both kinds of case: a refused value falls back to its default, and an unknown
        // key never reaches config.
        EXPECT_EQ(l.config, Config{}) << c.toml;
    }
}

// 70000 is above the u16 limit of 65535, so cmd_port stays at 8300 and is missing from keys_read,
// which names accepted keys only.
TEST(Load, OneBadKeyCostsOnlyItself) {
    auto l = load("[host]\ncmd_port = 70000\nkiss_port = 8101\n");
    EXPECT_EQ(l.config.host.kiss_port, 8101);
    EXPECT_EQ(l.config.host.cmd_port, 8300);
    EXPECT_EQ(l.keys_read, (std::vector<std::string>{"host.kiss_port"}));
}

// An unknown section gives one note for each direct entry, so foo.deep is reported as a whole and
// foo.deep.z is not. With no entries, as in NoteTexts, the section itself is named.
TEST(Load, UnknownNamesAreKeptAside) {
    auto l = load("version = 3\n[foo]\nb = 1\na = \"x\"\n[foo.deep]\nz = true\n[modem]\ncolour = 1\nmode = \"fm\"\n");
    ASSERT_EQ(l.notes.size(), 5u);
    // Top-level names sorted (foo, modem, version), keys within sorted.
    EXPECT_EQ(l.notes[0].key, "foo.a");
    EXPECT_EQ(l.notes[1].key, "foo.b");
    EXPECT_EQ(l.notes[2].key, "foo.deep");
    EXPECT_EQ(l.notes[3].key, "modem.colour");
    EXPECT_EQ(l.notes[4].key, "version");
    for (const auto& n : l.notes) EXPECT_FALSE(n.error);
    EXPECT_EQ(l.config.modem.mode, "fm");
    EXPECT_EQ(l.keys_read, (std::vector<std::string>{"modem.mode"}));
    // The kept values have the nesting of the input, and modem holds only colour because mode was
    // accepted into config.
    ConfigTable want{{"version", 3},
                     {"foo", ConfigTable{{"a", "x"}, {"b", 1}, {"deep", ConfigTable{{"z", true}}}}},
                     {"modem", ConfigTable{{"colour", 1}}}};
    EXPECT_EQ(ConfigValue(l.extra), ConfigValue(want));
}

// The rewrite is a load option, so a build where kRewritePulseBackend is false can test both
// outcomes.
TEST(Load, PulseRewriteIsAWindowsRuleTestedBothWays) {
    auto linux_load = load("[audio]\nbackend = \"pulse\"\n");
    EXPECT_FALSE(kRewritePulseBackend);
    EXPECT_EQ(linux_load.config.audio.backend, "pulse");
    EXPECT_TRUE(linux_load.notes.empty());

    auto windows_load = load("[audio]\nbackend = \"pulse\"\n", LoadOptions{.rewrite_pulse = true});
    EXPECT_EQ(windows_load.config.audio.backend, "alsa");
    ASSERT_EQ(windows_load.notes.size(), 1u);
    EXPECT_EQ(windows_load.notes[0],
              (LoadNote{"audio.backend", false, "audio.backend = \"pulse\": PulseAudio is Linux only; alsa is used"}));
    // A rewritten key still counts as read, so a repair given this list may reset it.
    EXPECT_EQ(windows_load.keys_read, (std::vector<std::string>{"audio.backend"}));

    // The match is exact in case. "Pulse" passes through without a note because loading does not
    // judge the backend name; that is left to validation.
    auto capital = load("[audio]\nbackend = \"Pulse\"\n", LoadOptions{.rewrite_pulse = true});
    EXPECT_EQ(capital.config.audio.backend, "Pulse");
    EXPECT_TRUE(capital.notes.empty());
}

TEST(Load, SyntaxErrorGivesLineAndColumn) {
    auto r = parse_config_text("[modem]\nmode = \"hf\"\nbandwidth = \n");
    ASSERT_FALSE(r.ok());
    // The missing value is on the third line. The column number is left open, so the check does
    // not depend on how the parser counts it.
    EXPECT_NE(r.error().find("at line 3, column"), std::string::npos) << r.error();
    EXPECT_TRUE(r.error()[0] >= 'a' && r.error()[0] <= 'z') << r.error();
}

// Everything is folded into one Result. An unknown key is no failure, but an error note is, and
// its text becomes the error. Validation then judges values that read well: 1000 is a good u32 but
// not an allowed bandwidth, while 2300.0 already fails as a floating point number although it
// equals the default.
TEST(Load, ParseAndValidate) {
    EXPECT_TRUE(parse_and_validate_config("[modem]\ncolour = 1\n").ok());
    EXPECT_EQ(parse_and_validate_config("[modem]\nbandwidth = 2300.0\n").error(),
              "modem.bandwidth = 2300.0: invalid type: floating point `2300.0`, expected u32; modem.bandwidth "
              "is 2300 (its default)");
    EXPECT_EQ(parse_and_validate_config("[modem]\nbandwidth = 1000\n").error(),
              "modem.bandwidth 1000 (500, 2300 or 2750)");
    EXPECT_EQ(parse_and_validate_config("[modem]\nbandwidth = 500\n").value().modem.bandwidth, 500u);
}

// The input mixes unknown names, a refused port and good values, so notes, keys_read and extra all
// have content to compare between the two entries.
TEST(Load, JsonEntryMatchesTheTomlEntry) {
    const char* toml =
        "version = 3\n[foo]\na = 1\n[host]\ncmd_port = 70000\nkiss_port = 8101\n"
        "[modem]\ncolour = [1, 2]\namp = 0.5\n[station]\nmycalls = [\"N0CALL\"]\n";
    auto json = nlohmann::json::parse(R"({"version":3,"foo":{"a":1},"host":{"cmd_port":70000,"kiss_port":8101},
        "modem":{"colour":[1,2],"amp":0.5},"station":{"mycalls":["N0CALL"]}})");
    auto a = load(toml);
    auto b = load_config_json(json).value();
    EXPECT_EQ(a.config, b.config);
    EXPECT_EQ(a.notes, b.notes);
    EXPECT_EQ(a.keys_read, b.keys_read);
    EXPECT_EQ(ConfigValue(a.extra), ConfigValue(b.extra));
}

// Null and integers above 9223372036854775807 fail the whole load, even below an unknown key such
// as x. List positions count from zero, so x.y[1] is the second element.
TEST(Load, JsonConversionFailures) {
    EXPECT_EQ(load_config_json(nlohmann::json::array()).error(),
              "unsupported type an array: a configuration is a JSON object");
    EXPECT_EQ(load_config_json(nlohmann::json::parse(R"({"rig":{"conf":null}})")).error(), "unsupported unit type");
    EXPECT_EQ(load_config_json(nlohmann::json::parse(R"({"x":[1,[null]]})")).error(), "unsupported unit type");
    // Named by its key, in validation's words.
    EXPECT_EQ(load_config_json(nlohmann::json::parse(R"({"log":{"max_mb":9223372036854775808}})")).error(),
              "log.max_mb 9223372036854775808 is too large for the configuration file (at most 9223372036854775807)");
    EXPECT_EQ(load_config_json(nlohmann::json::parse(R"({"x":{"y":[1,18446744073709551615]}})")).error(),
              "x.y[1] 18446744073709551615 is too large for the configuration file (at most 9223372036854775807)");
    // The largest signed 64-bit value is still accepted, which fixes the limit exactly.
    auto ok = load_config_json(nlohmann::json::parse(R"({"log":{"max_mb":9223372036854775807}})")).value();
    EXPECT_EQ(ok.config.log.max_mb, 9223372036854775807ull);
    // Wrong kinds become notes, not failures.
    auto kinds = load_config_json(nlohmann::json::parse(R"({"ptt":{"invert":"yes","lead":1}})")).value();
    // The only note is for invert, as the integer 1 is a valid value for the floating point key
    // lead.
    ASSERT_EQ(kinds.notes.size(), 1u);
    EXPECT_EQ(kinds.notes[0].key, "ptt.invert");
    EXPECT_EQ(kinds.config.ptt.lead, 1.0);
}

// A default is given as TOML text, so strings carry their quotes. A section name, an unknown key
// and an unknown section give an empty text.
TEST(Load, DefaultsAndNoteHelpers) {
    EXPECT_EQ(default_text_of_key("ptt.method"), "\"host\"");
    EXPECT_EQ(default_text_of_key("modem.turnaround"), "0.115");
    EXPECT_EQ(default_text_of_key("station.mycalls"), "[]");
    EXPECT_EQ(default_text_of_key("modem"), "");
    EXPECT_EQ(default_text_of_key("modem.nope"), "");
    EXPECT_EQ(default_text_of_key("nope.mode"), "");
    EXPECT_EQ(prefix_note({"k", true, "t"}, "/etc/corvane.toml").text, "/etc/corvane.toml: t");
    // An empty prefix adds no stray colon.
    EXPECT_EQ(prefix_note({"k", true, "t"}, "").text, "t");
    LoadedConfig l;
    l.notes = {{"a", false, "x"}, {"b", true, "y"}, {"c", true, "z"}};
    // The note for "a" is skipped because its flag is false, and the search stops at "b" before
    // reaching "c".
    EXPECT_EQ(first_error_note(l)->key, "b");
    // nlohmann::json sorts object keys, hence error, key, text.
    EXPECT_EQ(note_to_json({"k", true, "t"}).dump(), R"({"error":true,"key":"k","text":"t"})");
}

TEST(Load, LogNoteLevels) {
    // The capture must exist before the notes are logged, or there would be no records to inspect.
    // The error flag alone chooses between Error and Warn.
    log::Capture capture;
    log_load_note({"a", true, "config: refused"});
    log_load_note({"b", false, "config: kept aside"});
    auto records = capture.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].level, log::Level::Error);
    EXPECT_EQ(records[0].target, "corvane_host::config");
    EXPECT_EQ(records[0].message, "config: refused");
    EXPECT_EQ(records[1].level, log::Level::Warn);
}

}  // namespace
}  // namespace corvane::host
