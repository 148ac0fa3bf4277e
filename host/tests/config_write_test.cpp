/*
 * Holds the written forms of Config, as TOML and as JSON, to exact text and to a lossless return
 * trip. tricky() supplies awkward but representable values, which go out through write_toml and
 * come back once through the project's own reader and once through Python. The JSON tests tell the
 * key-sorted value from the text in declaration order, and the last test covers the helpers that
 * format single TOML keys and values. The Python test needs a python3 with tomllib on the path.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "corvane/host/config.hpp"
#include "corvane/testing/temp_dir.hpp"

namespace corvane::host {
namespace {

// getline drops the line ends, and the newline that closes the text adds no empty entry. A blank
// entry is thus a real empty line in the file.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Holds no NaN and no unsigned value above the signed 64-bit maximum: the first would make the
// equality checks fail, the second cannot be written as TOML.
Config tricky() {
    Config c;
    c.station.mycalls = {"N0CALL", "k1abc-7"};
    c.station.cw_id = true;
    // A quote, backslash, tab and newline that have to be escaped. Written raw, the newline would
    // break the string across lines.
    c.host.status_token = "tok\"en\\ with \t tab\nline [not a header]";
    c.host.client_gone_wait = 12.5;
    // Mixes two-byte and four-byte UTF-8 with the control characters 01 and 7F, which TOML does
    // not allow unescaped in a string.
    c.modem.fm_digipeater = "caf\xc3\xa9 \xf0\x9f\x93\xbb \x01\x7f";
    c.modem.fm_drive = -30;
    c.modem.amp = 1e-7;
    c.modem.persistence = 1e23;
    // The smallest positive double; any loss of digits on the way would turn it into zero or
    // another value.
    c.ptt.lead = 5e-324;
    c.ptt.tail = 1e123;  // 126 characters: the longest plain form kept
    c.ptt.max = 1e300;
    c.rig.conf = "a=1\n[rig]\nb=2";
    c.rig.hf_freq_hz = 9223372036854775807ull;
    // Written as a subtraction because 9223372036854775808 does not fit a long long, so the
    // minimum has no direct literal.
    c.rig.tx_offset_hz = -9223372036854775807ll - 1;
    c.rig.model = 4294967295u;
    c.log.record_max_mb = 0;
    return c;
}

TEST(ConfigWrite, DefaultLayout) {
    auto text = Config{}.write_toml().value();
    auto lines = lines_of(text);
    int headers = 0, keys = 0, blanks = 0;
    std::vector<std::string> names;
    for (const auto& l : lines) {
        if (l.empty()) ++blanks;
        else if (l[0] == '[') ++headers, names.push_back(l);
        else ++keys;
    }
    EXPECT_EQ(headers, 7);
    EXPECT_EQ(keys, 88);
    // Blank lines stand between tables only: seven headers leave six gaps.
    EXPECT_EQ(blanks, 6);
    EXPECT_EQ(names,
              (std::vector<std::string>{"[station]", "[host]", "[modem]", "[audio]", "[ptt]", "[rig]", "[log]"}));
    EXPECT_EQ(text.substr(0, 10), "[station]\n");
    EXPECT_EQ(text.back(), '\n');
    EXPECT_NE(text.substr(text.size() - 2), "\n\n");
    EXPECT_NE(text.find("[station]\nmycalls = []\ncw_id = false\n\n[host]\nbind = \"0.0.0.0\"\n"
                        "cmd_port = 8300\n"),
              std::string::npos);
    // Whole-numbered doubles must keep their ".0", since TOML would otherwise read them as
    // integers. The newline on both sides makes the match cover a full line, so "max" cannot match
    // the tail of a longer key.
    for (const char* line :
         {"client_gone_wait = 10.0", "turnaround = 0.115", "poll = 1.0", "input_gain_db = 0.0", "backend = \"alsa\"",
          "fm_digipeater = \"\"", "max = 30.0", "serve = true", "record_min_free_mb = 500"})
        EXPECT_NE(text.find(std::string("\n") + line + "\n"), std::string::npos) << line;
}

TEST(ConfigWrite, ValueForms) {
    Config c;
    c.station.mycalls = {"A", "B"};
    c.modem.amp = std::nan("");
    c.modem.turnaround = -std::numeric_limits<double>::infinity();
    c.modem.persistence = 1e23;
    auto text = c.write_toml().value();
    EXPECT_NE(text.find("mycalls = [\"A\", \"B\"]\n"), std::string::npos);
    EXPECT_NE(text.find("amp = nan\n"), std::string::npos);
    EXPECT_NE(text.find("turnaround = -inf\n"), std::string::npos);
    EXPECT_NE(text.find("persistence = 100000000000000000000000.0\n"), std::string::npos);
    // Longer than a TOML reader takes as a number: the same digits with an exponent.
    for (auto [v, form] :
         std::vector<std::pair<double, std::string>>{{1e300, "1e+300"},
                                                     {5e-324, "5e-324"},
                                                     {-1.7976931348623157e308, "-1.7976931348623157e+308"},
                                                     {1e122, "1" + std::string(122, '0') + ".0"}}) {
        c.ptt.max = v;
        EXPECT_NE(c.write_toml().value().find("\nmax = " + form + "\n"), std::string::npos) << form;
    }
}

TEST(ConfigWrite, TomlRoundTripThroughOurReader) {
    Config c = tricky();
    auto table = parse_toml_table(c.write_toml().value()).value();
    EXPECT_EQ(Config::deserialize(ConfigValue(table)).value(), c);
    // The text route and the direct to_toml_value route must give the same tree.
    EXPECT_EQ(ConfigValue(table), ConfigValue(c.to_toml_value().value()));
}

// Python's tomllib is an independent reader: what we write must be TOML that
// it reads to the same values.
TEST(ConfigWrite, PythonTomllibReadsItBack) {
    Config c = tricky();
    corvane::testing::TempDir dir("corvane-tomllib");
    ASSERT_TRUE(dir.ok());
    std::string toml_path = (dir.path() / "corvane.toml").string();
    std::string json_path = (dir.path() / "corvane.json").string();
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before Python opens it.
    std::ofstream(toml_path) << c.write_toml().value();
    std::string cmd =
        "python3 -c 'import sys,tomllib,json; d=tomllib.load(open(sys.argv[1],\"rb\"));"
        " json.dump(d, open(sys.argv[2],\"w\"))' " +
        toml_path + " " + json_path;
    // A non-zero status means Python did not start or did not accept the TOML. Stopping here
    // avoids parsing a JSON file that was not written.
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream in(json_path);
    auto back = nlohmann::json::parse(in);
    EXPECT_EQ(back, c.to_json_value());
    EXPECT_EQ(Config::deserialize(back).value(), c);
}

TEST(ConfigWrite, UnsignedAboveTomlRange) {
    Config c;
    // This is 2^63, one more than TOML's signed 64-bit integers hold. Both writers must fail, each
    // with its own wording, and one less must succeed.
    c.log.max_mb = 9223372036854775808ull;
    EXPECT_EQ(c.write_toml().error(), "out-of-range value for u64 type");
    EXPECT_EQ(c.to_toml_value().error(), "u64 value was too large");
    c.log.max_mb = 9223372036854775807ull;
    EXPECT_TRUE(c.write_toml().ok());
    // JSON holds it.
    EXPECT_EQ(c.to_json_value()["log"]["max_mb"].get<std::uint64_t>(), 9223372036854775807ull);
}

TEST(ConfigJson, SortedValueAndDeclarationOrder) {
    Config c;
    auto sorted = c.to_json_value().dump();
    EXPECT_EQ(sorted.substr(0, 20), R"({"audio":{"backend":)");
    EXPECT_LT(sorted.find("\"host\""), sorted.find("\"log\""));
    EXPECT_LT(sorted.find("\"log\""), sorted.find("\"station\""));
    auto ordered = c.write_json();
    EXPECT_EQ(ordered.substr(0, 34), R"({"station":{"mycalls":[],"cw_id":f)");
    EXPECT_LT(ordered.find("\"model\""), ordered.find("\"serve_bind\""));
    EXPECT_NE(ordered.find(R"("client_gone_wait":10.0)"), std::string::npos);
    EXPECT_NE(ordered.find(R"("input_gain_db":0.0)"), std::string::npos);
    // Parsing brings the declaration-ordered text back to a key-sorted value, so this compares
    // content regardless of order.
    EXPECT_EQ(nlohmann::json::parse(ordered), c.to_json_value());
    EXPECT_EQ(Config::deserialize(c.to_json_value()).value(), c);
}

TEST(ConfigJson, NanGoesOutAsNullAndDoesNotReadBack) {
    Config c;
    c.rig.poll = std::nan("");
    auto j = c.to_json_value();
    // JSON has no NaN, so null takes its place, and the reader refuses null for a number instead
    // of inventing a value.
    EXPECT_TRUE(j["rig"]["poll"].is_null());
    EXPECT_NE(c.write_json().find(R"("poll":null)"), std::string::npos);
    EXPECT_EQ(Config::deserialize(j).error(), "invalid type: null, expected f64");
}

TEST(TomlForms, KeysAndInlineValues) {
    EXPECT_EQ(toml_key("colour"), "colour");
    EXPECT_EQ(toml_key("a-b_9"), "a-b_9");
    EXPECT_EQ(toml_key("a b"), "\"a b\"");
    EXPECT_EQ(toml_key("a.b"), "\"a.b\"");
    EXPECT_EQ(toml_key(""), "\"\"");
    // "b" is entered first, yet the output starts with "a": tables come out sorted by key, while
    // the array keeps its order.
    ConfigTable t{{"b", ConfigValue(ConfigArray{1, "x"})}, {"a", 2.0}};
    EXPECT_EQ(toml_inline(ConfigValue(t)).value(), "{ a = 2.0, b = [1, \"x\"] }");
    EXPECT_EQ(toml_inline(ConfigValue(ConfigTable{})).value(), "{}");
    EXPECT_EQ(toml_inline(ConfigValue{}).error(), "unsupported unit type");
    EXPECT_EQ(toml_string("\x1b\t"), "\"\\u001B\\t\"");
}

}  // namespace
}  // namespace corvane::host
