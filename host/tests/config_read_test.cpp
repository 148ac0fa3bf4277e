/*
 * Checks the strict reader, Config::deserialize, where the first bad key or value fails the whole
 * read. TOML text first passes parse_toml_table, which refuses bad syntax, excessive size and deep
 * nesting, while JSON goes to the reader directly. The table of bad inputs holds both formats to
 * the same error texts. The last test covers how the path of the configuration file is chosen from
 * the environment.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "corvane/host/config.hpp"

namespace corvane::host {
namespace {

// Syntax, size and depth errors of the table parser are passed on unchanged, so a test sees one
// error text whichever stage refused the input.
Result<Config> from_toml(std::string_view text) {
    auto table = parse_toml_table(text);
    if (!table.ok()) return std::move(table).take_error();
    return Config::deserialize(ConfigValue(std::move(table).value()));
}

// nlohmann::json::parse throws on malformed text, so callers must pass well-formed JSON. No TOML
// table lies in between, which lets integers above the signed 64-bit range reach the reader.
Result<Config> from_json(std::string_view text) { return Config::deserialize(nlohmann::json::parse(text)); }

TEST(ConfigRead, EmptyInputIsTheDefault) {
    EXPECT_EQ(from_toml("").value(), Config{});
    EXPECT_EQ(from_json("{}").value(), Config{});
    EXPECT_EQ(from_toml("[rig]\n[log]\n").value(), Config{});
}

// Comparing whole Config values shows that no other key moved.
TEST(ConfigRead, OneKeyChangesOnlyThatKey) {
    Config want;
    want.host.cmd_port = 9000;
    EXPECT_EQ(from_json(R"({"host":{"cmd_port":9000}})").value(), want);
    EXPECT_EQ(from_toml("[host]\ncmd_port = 9000\n").value(), want);
}

// Integers are taken for floating point keys such as ptt.max and modem.amp, and the signed offsets
// keep their minus sign. The reverse is refused: 10.0 for a u16 is an error in the table of bad
// inputs below.
TEST(ConfigRead, NumberKinds) {
    auto c = from_toml(
                 "[ptt]\nmax = 30\nlead = 0\n[modem]\namp = 1\n[audio]\ninput_gain_db = -6\n"
                 "[rig]\ntx_offset_hz = -600\nfreq_offset_hz = -60\npoll = 2\n")
                 .value();
    EXPECT_EQ(c.ptt.max, 30.0);
    EXPECT_EQ(c.ptt.lead, 0.0);
    EXPECT_EQ(c.modem.amp, 1.0);
    EXPECT_EQ(c.audio.input_gain_db, -6.0);
    EXPECT_EQ(c.rig.tx_offset_hz, -600);
    EXPECT_EQ(c.rig.freq_offset_hz, -60);
    EXPECT_EQ(c.rig.poll, 2.0);
    // JSON carries integers above the signed range for the 64-bit keys.
    auto j = from_json(R"({"log":{"max_mb":18446744073709551615}})").value();
    // This is 2^64 - 1, the top of the u64 range. It can be read here, but load_config_json
    // refuses integers above 9223372036854775807 and config_toml_text cannot write them.
    EXPECT_EQ(j.log.max_mb, 18446744073709551615ull);
}

// Reading neither trims nor folds case: the spaces around K1ABC and the capital in "Debug"
// survive.
TEST(ConfigRead, TextsAreKeptAsTyped) {
    auto c = from_toml("[station]\nmycalls = [\"n0call\", \" K1ABC \"]\n[log]\nlevel = \"Debug\"\n").value();
    EXPECT_EQ(c.station.mycalls, (std::vector<std::string>{"n0call", " K1ABC "}));
    EXPECT_EQ(c.log.level, "Debug");
}

// One bad input, written in either or both formats. The same error text must come from each format
// given, and what only labels a failed check.
struct Bad {
    const char* what;
    const char* toml;  // nullptr: JSON only
    const char* json;  // nullptr: TOML only
    const char* error;
};

TEST(ConfigRead, BadInputGivesTheReadersText) {
    // A number of the right kind but out of range is an "invalid value": 256 for a u8, or
    // 4294967296, which is 2^32, for a u32. A wrong kind is an "invalid type", even for 2300.0
    // where an integer is wanted. Null cases are JSON only because TOML has no null. The last
    // cases fix the order of reading: audio comes before station and bandwidth before retries,
    // whatever the order in the text, and array elements are read before a surplus length is
    // reported.
    const Bad cases[] = {
        {"unknown top-level", "foo = 1", R"({"foo":1})",
         "unknown field `foo`, expected one of `station`, `host`, `modem`, `audio`, `ptt`, `rig`, `log`"},
        {"case counts", "[Station]", R"({"Station":{}})",
         "unknown field `Station`, expected one of `station`, `host`, `modem`, `audio`, `ptt`, `rig`, `log`"},
        {"unknown in station", "[station]\nfoo = 1", R"({"station":{"foo":1}})",
         "unknown field `foo`, expected `mycalls` or `cw_id`"},
        {"unknown in rig", "[rig]\nModel = 1", R"({"rig":{"Model":1}})",
         "unknown field `Model`, expected one of `model`, `port`, `baud`, `civaddr`, `conf`, `dtr`, "
         "`rts`, `control`, `poll`, `set_mode`, `hf_mode`, `fm_mode`, `hf_width`, `fm_width`, "
         "`set_freq`, `hf_freq_hz`, `fm_freq_hz`, `split`, `split_vfo`, `rx_freq_hz`, `tx_freq_hz`, "
         "`tx_offset_hz`, `freq_offset_hz`, `serve`, `serve_bind`"},
        {"u16 too large", "[host]\ncmd_port = 70000", R"({"host":{"cmd_port":70000}})",
         "invalid value: integer `70000`, expected u16"},
        {"u16 negative", "[host]\ncmd_port = -1", R"({"host":{"cmd_port":-1}})",
         "invalid value: integer `-1`, expected u16"},
        {"u16 float", "[host]\ncmd_port = 10.0", R"({"host":{"cmd_port":10.0}})",
         "invalid type: floating point `10.0`, expected u16"},
        {"u32 float", "[modem]\nbandwidth = 2300.0", R"({"modem":{"bandwidth":2300.0}})",
         "invalid type: floating point `2300.0`, expected u32"},
        {"u32 string", "[modem]\nbandwidth = \"wide\"", R"({"modem":{"bandwidth":"wide"}})",
         "invalid type: string \"wide\", expected u32"},
        {"u32 above", "[rig]\nbaud = 4294967296", R"({"rig":{"baud":4294967296}})",
         "invalid value: integer `4294967296`, expected u32"},
        {"u8 above", "[ptt]\ncm108_gpio = 256", R"({"ptt":{"cm108_gpio":256}})",
         "invalid value: integer `256`, expected u8"},
        {"u64 negative", "[rig]\nhf_freq_hz = -5", R"({"rig":{"hf_freq_hz":-5}})",
         "invalid value: integer `-5`, expected u64"},
        {"i64 above", nullptr, R"({"rig":{"hf_width":9223372036854775808}})",
         "invalid value: integer `9223372036854775808`, expected i64"},
        {"text given number", "[rig]\ncivaddr = 162", R"({"rig":{"civaddr":162}})",
         "invalid type: integer `162`, expected a string"},
        {"text given list", "[ptt]\nmethod = []", R"({"ptt":{"method":[]}})",
         "invalid type: sequence, expected a string"},
        {"text given table", "[ptt]\nmethod = {}", R"({"ptt":{"method":{}}})", "invalid type: map, expected a string"},
        {"text given date", "[ptt]\nmethod = 1979-05-27", nullptr, "invalid type: map, expected a string"},
        {"bool given text", "[ptt]\ninvert = \"true\"", R"({"ptt":{"invert":"true"}})",
         "invalid type: string \"true\", expected a boolean"},
        {"float given text", "[rig]\npoll = \"1\"", R"({"rig":{"poll":"1"}})",
         "invalid type: string \"1\", expected f64"},
        {"float given null", nullptr, R"({"rig":{"poll":null}})", "invalid type: null, expected f64"},
        {"list given text", "[station]\nmycalls = \"N0CALL\"", R"({"station":{"mycalls":"N0CALL"}})",
         "invalid type: string \"N0CALL\", expected a sequence"},
        {"list element", "[station]\nmycalls = [\"A\", 1]", R"({"station":{"mycalls":["A",1]}})",
         "invalid type: integer `1`, expected a string"},
        {"bool in text escapes", "[ptt]\ncm108_gpio = \"a\\\"b\\n\"", R"({"ptt":{"cm108_gpio":"a\"b\n"}})",
         "invalid type: string \"a\\\"b\\n\", expected u8"},
        {"section null", nullptr, R"({"station":null})", "invalid type: null, expected struct Station"},
        {"section number", "host = 5", R"({"host":5})", "invalid type: integer `5`, expected struct HostPorts"},
        {"section bool", "log = true", R"({"log":true})", "invalid type: boolean `true`, expected struct Log"},
        {"whole is text", nullptr, R"("x")", "invalid type: string \"x\", expected struct Config"},
        {"config too long", nullptr, "[{},{},{},{},{},{},{},{}]", "invalid length 8, expected fewer elements in array"},
        {"section too long", nullptr, R"({"station":[[],false,1]})",
         "invalid length 3, expected fewer elements in array"},
        {"element before length", nullptr, R"({"station":[[],1,1]})", "invalid type: integer `1`, expected a boolean"},
        {"smallest key first", "[station]\nfoo = 1\n[audio]\ntlength_ms = -1\n", nullptr,
         "invalid value: integer `-1`, expected u32"},
        {"sorted within a section", "[modem]\nretries = -1\nbandwidth = \"x\"\n", nullptr,
         "invalid type: string \"x\", expected u32"},
    };
    for (const auto& c : cases) {
        // A null pointer marks a format that cannot express the case or is not meant to be tested
        // with it.
        if (c.toml) {
            auto r = from_toml(c.toml);
            // The error text exists only on a failed result, so an accepted input ends the test
            // here.
            ASSERT_FALSE(r.ok()) << c.what;
            EXPECT_EQ(r.error(), c.error) << c.what << " (TOML)";
        }
        if (c.json) {
            auto r = from_json(c.json);
            ASSERT_FALSE(r.ok()) << c.what;
            EXPECT_EQ(r.error(), c.error) << c.what << " (JSON)";
        }
    }
}

// A struct may also be given as an array whose elements fill its fields in order. A short array
// leaves the remaining fields at their defaults; one with too many elements is refused.
TEST(ConfigRead, PositionalArrays) {
    auto one = from_json(R"([{"cw_id":true}])").value();
    Config want;
    want.station.cw_id = true;
    EXPECT_EQ(one, want);

    // The three elements land in model, port and baud, the first three names in the reader's list
    // of rig fields. serve_bind lies beyond them and keeps its default.
    auto rig = from_json(R"({"rig":[2,"127.0.0.1:4532",9600]})").value();
    EXPECT_EQ(rig.rig.model, 2u);
    EXPECT_EQ(rig.rig.port, "127.0.0.1:4532");
    EXPECT_EQ(rig.rig.baud, 9600u);
    EXPECT_EQ(rig.rig.serve_bind, "0.0.0.0:4532");

    nlohmann::json log = nlohmann::json::array();
    // The ordered form is needed because a plain nlohmann::json object sorts its keys, and the
    // values would then meet the wrong fields.
    auto ordered = Config{}.to_ordered_json();
    // Dumping and parsing again turns each ordered value into the plain json type that the array
    // holds.
    for (const auto& [k, v] : ordered["log"].items()) log.push_back(nlohmann::json::parse(v.dump()));
    // The log section has 13 fields. Adding one means raising this number and the 14 in the error
    // text below.
    ASSERT_EQ(log.size(), 13u);
    EXPECT_TRUE(Config::deserialize(nlohmann::json{{"log", log}}).ok());
    log.push_back(1);
    auto r = Config::deserialize(nlohmann::json{{"log", log}});
    EXPECT_EQ(r.error(), "invalid length 14, expected fewer elements in array");
}

TEST(ConfigRead, SyntaxErrorNamesLineAndColumn) {
    auto r = parse_toml_table("[modem]\nbandwidth = = 3\n");
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find("at line 2, column"), std::string::npos) << r.error();
}

// Each input must come back as an ordinary error result, since a crash would take the whole test
// program down.
TEST(ConfigRead, HugeOrDeepInputIsRefusedNotACrash) {
    // Builds a single header of 200001 dotted names, and the key further down has the same depth.
    // Depth made by dots must be limited just like depth made by brackets.
    std::string deep_header = "[a";
    for (int i = 0; i < 200000; ++i) deep_header += ".a";
    deep_header += "]\n";
    EXPECT_FALSE(parse_toml_table(deep_header).ok());

    std::string deep_key = "a";
    for (int i = 0; i < 200000; ++i) deep_key += ".a";
    EXPECT_FALSE(parse_toml_table(deep_key + " = 1\n").ok());

    // 200 inline tables inside each other are well above the limit of 64. Here the exact text is
    // checked, to show that depth and not syntax was the reason.
    std::string nested = "x = ";
    for (int i = 0; i < 200; ++i) nested += "{a=";
    nested += "1";
    for (int i = 0; i < 200; ++i) nested += "}";
    auto r = parse_toml_table(nested + "\n");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "the configuration nests tables or arrays more than 64 deep");

    // The text is one long comment and would be valid TOML, so only its length, one byte over the
    // limit, can get it refused.
    EXPECT_FALSE(parse_toml_table(std::string(kMaxConfigTextBytes + 1, '#')).ok());

    // The brackets balance and the JSON parser accepts them, so the refusal has to come from the
    // depth check in Config::deserialize.
    std::string deep_json(100000, '[');
    deep_json += std::string(100000, ']');
    auto j = nlohmann::json::parse(deep_json);
    EXPECT_EQ(Config::deserialize(j).error(), "the configuration nests objects or arrays more than 64 deep");

    // Dots inside strings and comments are no names.
    EXPECT_TRUE(parse_toml_table("x = \"" + std::string(100, '.') + "\" # " + std::string(100, '.')).ok());
}

TEST(ConfigPath, XdgThenHomeThenNone) {
    // The value is copied into a string because the pointer from getenv may become invalid once
    // setenv changes the variable.
    auto keep = [](const char* name) {
        const char* v = std::getenv(name);
        return v ? std::optional<std::string>(v) : std::nullopt;
    };
    auto xdg = keep("XDG_CONFIG_HOME"), home = keep("HOME");
    // The case changes the environment before it starts any thread.
    // NOLINTBEGIN(concurrency-mt-unsafe)
    setenv("XDG_CONFIG_HOME", "/x/cfg", 1);
    setenv("HOME", "/home/op", 1);
    // An absolute XDG_CONFIG_HOME wins over HOME.
    EXPECT_EQ(config_file_path(), "/x/cfg/corvane/corvane.toml");
    // The XDG rules allow absolute paths only, so a relative one is ignored and the path falls
    // back to .config below HOME. An empty value, set next, counts as unset in the same way.
    setenv("XDG_CONFIG_HOME", "relative", 1);
    EXPECT_EQ(config_file_path(), "/home/op/.config/corvane/corvane.toml");
    setenv("XDG_CONFIG_HOME", "", 1);
    EXPECT_EQ(config_file_path(), "/home/op/.config/corvane/corvane.toml");
    unsetenv("XDG_CONFIG_HOME");
    // An empty HOME gives no path at all, instead of one starting at the root folder.
    setenv("HOME", "", 1);
    EXPECT_EQ(config_file_path(), std::nullopt);
    unsetenv("HOME");
    EXPECT_EQ(config_file_path(), std::nullopt);
    // Both variables are unset at this point, so one that had no value before the test needs no
    // further step.
    if (xdg) setenv("XDG_CONFIG_HOME", xdg->c_str(), 1);
    if (home) setenv("HOME", home->c_str(), 1);
    // NOLINTEND(concurrency-mt-unsafe)
}

}  // namespace
}  // namespace corvane::host
