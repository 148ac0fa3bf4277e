// The configuration, UI hints and activity commands, called through the
// dispatcher with JSON arguments as the page calls them, on real files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "corvane/host/config.hpp"
#include "corvane/host/config_save.hpp"
#include "corvane/testing/file_size_limit.hpp"
#include "corvane/testing/temp_dir.hpp"
#include "test_shell.hpp"

// Each case runs in a process of its own and sets the environment before it
// starts a thread.
// NOLINTBEGIN(concurrency-mt-unsafe)
namespace corvane::gui {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::Harness;
using testing::Outcome;

// Runs each command by name through the harness, inside this process, with fake dialogs in place
// of real ones. Home and configuration folders lie in a temporary folder that is new for each
// test.
class ConfigCommands : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.ok());
        // Only the home folder is made. The "xdg" folder stays absent until something is stored,
        // so tests can check that it does not exist to show that nothing was written.
        fs::create_directories(dir / "home");
        ::setenv("XDG_CONFIG_HOME", (dir / "xdg").c_str(), 1);
        ::setenv("HOME", (dir / "home").c_str(), 1);
        ::unsetenv("CORVANE_GUI_VIEW");
        ::unsetenv("CORVANE_GUI_THEME");
        // The default configuration path that follows from XDG_CONFIG_HOME. Neither the file nor
        // its folder exists yet.
        file = (dir / "xdg/corvane/corvane.toml").string();
    }

    // The raw outcome, for tests that look at the order of keys in the answer: parsing into `json`
    // sorts them and would hide it.
    Outcome call(const std::string& name, const json& args) { return h.call(name, args); }
    // The answer's JSON value; the test fails when the call was refused.
    json ok(const std::string& name, const json& args) {
        auto out = call(name, args);
        EXPECT_TRUE(out.answered) << name;
        EXPECT_TRUE(out.ok) << name << ": " << out.text;
        // A refused call gives null instead of parsing the error text, which would throw and hide
        // the failure noted above.
        return out.ok ? json::parse(out.text) : json();
    }
    // The counterpart of `ok`: the call must be answered with an error, whose text is returned as
    // it is, not as JSON.
    std::string refused(const std::string& name, const json& args) {
        auto out = call(name, args);
        EXPECT_TRUE(out.answered) << name;
        EXPECT_FALSE(out.ok) << name << " answered " << out.text;
        return out.text;
    }
    // Makes the parent folders too, so a test can write `file` although its folder does not exist
    // yet.
    static void put(const std::string& p, std::string_view text) {
        fs::create_directories(fs::path(p).parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }
    static std::string slurp(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // Queues the result of a dialog, so it must come before the call that opens it. No value
    // stands for a cancelled dialog; a false second member of the choice marks a place that is not
    // a local file.
    void answer_dialog(std::optional<DialogChoice> c) { h.shell->fake_dialogs.answers.push_back(std::move(c)); }

    // Must stay declared before `dir`, which is initialised from it.
    corvane::testing::TempDir tmp{"corvane-gui-config"};
    const fs::path dir = tmp.path();
    Harness h;
    std::string file;
};

// A configuration the page would send: loopback status port, so no token.
json local_config_json() {
    host::Config c;
    c.host.status_bind = "127.0.0.1";
    return c.to_json_value();
}

// A missing key, a wrong type and a raw byte payload each have their own text, which names the
// argument and the command. `save_config` without a path is refused for the path although its text
// is there.
TEST_F(ConfigCommands, ArgumentsAreReadByKindInOrder) {
    struct Case {
        const char* name;
        json args;
        std::string error;
    } cases[] = {
        {"load_config", json::object(),
         "invalid args `path` for command `load_config`: command load_config missing required key path"},
        {"load_config",
         {{"path", 42}},
         "invalid args `path` for command `load_config`: invalid type: integer `42`, expected a string"},
        {"save_config",
         {{"text", ""}},
         "invalid args `path` for command `save_config`: command save_config missing required key path"},
        {"save_config",
         {{"path", ""}, {"text", nullptr}},
         "invalid args `text` for command `save_config`: invalid type: null, expected a string"},
        {"config_get",
         {{"path", true}},
         "invalid args `path` for command `config_get`: invalid type: boolean `true`, expected a string"},
        {"config_put",
         {{"path", ""}},
         "invalid args `config` for command `config_put`: command config_put missing required key config"},
        {"config_parse",
         {{"text", json::array()}},
         "invalid args `text` for command `config_parse`: invalid type: sequence, expected a string"},
        {"config_check", json::object(),
         "invalid args `config` for command `config_check`: command config_check missing required key config"},
        {"config_export",
         {{"config", 7}},
         "invalid args `config` for command `config_export`: invalid type: integer `7`, expected struct Config"},
        {"save_activity",
         {{"text", 1.5}},
         "invalid args `text` for command `save_activity`: invalid type: floating point `1.5`, expected a string"},
    };
    for (const auto& c : cases) EXPECT_EQ(refused(c.name, c.args), c.error) << c.name << " " << c.args;

    // The strict reader of the configuration argument: an unknown key refuses the call.
    auto unknown = refused("config_check", {{"config", {{"colour", 1}}}});
    // Only the start is compared; the list of known fields that follows would change with each new
    // setting.
    EXPECT_TRUE(
        unknown.starts_with("invalid args `config` for command `config_check`: unknown field `colour`, "
                            "expected one of "))
        << unknown;
    // A raw byte payload has no keys.
    auto bytes = h.call("load_config", std::vector<std::uint8_t>{1, 2});
    EXPECT_EQ(bytes.text,
              "invalid args `path` for command `load_config`: command load_config expected a value "
              "for key path but the IPC call used a bytes payload");
    // Nothing was written by any refused call.
    EXPECT_FALSE(fs::exists(dir / "xdg"));
    // The refused `config_export` did not get as far as asking for a file.
    EXPECT_TRUE(h.shell->fake_dialogs.seen.empty());
}

TEST_F(ConfigCommands, LoadAndSaveKeepTheTextAsTyped) {
    const std::string defaults = host::config_to_toml(host::Config{});
    // An empty path and a missing file both give the default configuration as text, not an error.
    EXPECT_EQ(ok("load_config", {{"path", ""}}), defaults);
    EXPECT_EQ(ok("load_config", {{"path", file}}), defaults);  // missing file

    const std::string typed = "# my station\n[modem]\nbandwidth = 500\n";
    host::Config expected;
    expected.modem.bandwidth = 500;
    // The leading blank of the path is trimmed. The answer is the complete configuration as the
    // program writes it, while the file gets the typed text with its comment and without the
    // settings left out.
    EXPECT_EQ(ok("save_config", {{"path", " " + file}, {"text", typed}}), host::config_to_toml(expected));
    EXPECT_EQ(slurp(file), typed);
    EXPECT_EQ(ok("load_config", {{"path", file}}), typed);

    // The text is checked before the file is touched, so the earlier content stays.
    EXPECT_EQ(refused("save_config", {{"path", file}, {"text", "[modem]\nbandwidth = 1\n"}}),
              "modem.bandwidth 1 (500, 2300 or 2750)");
    EXPECT_EQ(slurp(file), typed);
}

TEST_F(ConfigCommands, GetAnswersSortedKeysWithNotesNamingThePath) {
    put(file, "[modem]\nbandwidth = 500\nmode = \"vhf\"\ncolour = \"red\"\n");
    // The raw text is needed here: its keys are sorted, so "audio" comes first in the
    // configuration.
    auto out = call("config_get", {{"path", file}});
    ASSERT_TRUE(out.ok) << out.text;
    EXPECT_TRUE(out.text.starts_with("{\"config\":{\"audio\":")) << out.text.substr(0, 40);
    auto v = json::parse(out.text);
    // The four are config, exists, notes and toml.
    EXPECT_EQ(v.size(), 4u);
    EXPECT_EQ(v["exists"], true);
    EXPECT_EQ(v["config"]["modem"]["bandwidth"], 500);
    EXPECT_EQ(v["config"]["modem"]["mode"], "hf");  // repaired
    // One note for each departure: the unknown key is ignored and the bad mode is replaced by
    // "hf". Neither makes the call fail.
    ASSERT_EQ(v["notes"].size(), 2u);
    EXPECT_EQ(v["notes"][0],
              (json{{"error", false},
                    {"key", "modem.colour"},
                    {"text", file + ": unknown key modem.colour ignored (not a setting of this version)"}}));
    EXPECT_EQ(v["notes"][1]["key"], "modem.mode");
    EXPECT_TRUE(v["notes"][1]["text"].get<std::string>().starts_with(file + ": modem.mode \"vhf\""));
    // The TOML text shows the repaired mode, and keeps the settings in their own order and not
    // sorted: mode stands before bandwidth.
    EXPECT_TRUE(v["toml"].get<std::string>().find("mode = \"hf\"\nbandwidth = 500\n") != std::string::npos);

    auto missing = ok("config_get", {{"path", (dir / "none.toml").string()}});
    EXPECT_EQ(missing["exists"], false);
    EXPECT_EQ(missing["notes"], json::array());
    EXPECT_EQ(missing["config"], host::Config{}.to_json_value());

    // Text that is not TOML at all is refused, with the path in front, unlike an unknown key or a
    // bad value, which only gives a note.
    put(file, "[modem\n");
    EXPECT_TRUE(refused("config_get", {{"path", file}}).starts_with(file + ": "));
}

TEST_F(ConfigCommands, UnknownKeysOfTheFileSurviveASaveFromTheView) {
    put(file,
        "# comments go, keys stay\n"
        "[modem]\nbandwidth = 500\nexperimental = true\n"
        "[plugins.aprs]\nbeacon = \"every 10 min\"\n");
    // The view reads the file, the operator edits, the view stores it back.
    auto view = ok("config_get", {{"path", file}});
    // The view's configuration does not carry the unknown keys, so `config_put` has to take them
    // from the file on disk when it writes.
    json config = view["config"];
    config["host"]["status_bind"] = "127.0.0.1";
    config["modem"]["bandwidth"] = 2750;
    config["station"]["mycalls"] = {"N0CALL"};
    auto written = ok("config_put", {{"path", file}, {"config", config}});
    // The answer is the text written, byte for byte.
    EXPECT_EQ(slurp(file), written);
    const std::string text = written;
    EXPECT_NE(text.find("bandwidth = 2750\n"), std::string::npos) << text;
    EXPECT_NE(text.find("experimental = true\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[plugins.aprs]\nbeacon = \"every 10 min\"\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("# comments"), std::string::npos);

    // Read back, the file gives the edited configuration and still notes the kept keys.
    auto again = ok("config_get", {{"path", file}});
    EXPECT_EQ(again["config"]["modem"]["bandwidth"], 2750);
    EXPECT_EQ(again["config"]["station"]["mycalls"], json({"N0CALL"}));
    // One note for the unknown modem key and one for the plugins section, both still in the file.
    ASSERT_EQ(again["notes"].size(), 2u);

    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // Only the owner may read and write the file, which can hold the status token.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ConfigCommands, PutRefusalsWriteNothing) {
    // Any change to this one line shows that a refused call wrote something.
    put(file, "old = 1\n");
    json bad_type = local_config_json();
    bad_type["modem"]["bandwidth"] = "wide";
    EXPECT_TRUE(refused("config_put", {{"path", file}, {"config", bad_type}}).starts_with("config: modem.bandwidth"));
    json invalid = local_config_json();
    invalid["ptt"]["method"] = "gpio";
    EXPECT_EQ(refused("config_put", {{"path", file}, {"config", invalid}}),
              "ptt.method \"gpio\" (host, vox, rigctld, serial, cm108, trusdx, hamlib)");
    // A null configuration counts as given: it fails as a configuration, not as a missing key.
    EXPECT_TRUE(refused("config_put", {{"path", file}, {"config", nullptr}}).starts_with("config: "));
    EXPECT_EQ(slurp(file), "old = 1\n");
}

TEST_F(ConfigCommands, PutMakesTheStatusTokenForAnOpenPort) {
    json open = host::Config{}.to_json_value();  // status port on every interface
    std::string text = ok("config_put", {{"path", ""}, {"config", open}});
    // The default configuration has an empty token, and the answer carries one of 32 hexadecimal
    // digits.
    EXPECT_TRUE(std::regex_search(text, std::regex("\nstatus_token = \"[0-9a-f]{32}\"\n"))) << text;
    EXPECT_FALSE(fs::exists(dir / "xdg"));  // an empty path writes nothing
}

TEST_F(ConfigCommands, AFailedWriteLeavesTheOldFileWhole) {
    const std::string old = "[modem]\nbandwidth = 500\nexperimental = true\n";
    put(file, old);
    // Declared outside the block so that the limit is lifted again before the checks run and read
    // files.
    testing::Outcome put_out, save_out;
    {
        // No file may grow past 100 bytes. The typed text below is 303 bytes long, and the
        // complete configuration is longer than the limit too, so both writes fail partway with
        // error 27.
        corvane::testing::FileSizeLimit full(100);
        ASSERT_TRUE(full.ok());
        put_out = call("config_put", {{"path", file}, {"config", local_config_json()}});
        save_out = call("save_config", {{"path", file}, {"text", "# " + std::string(300, 'x') + "\n"}});
    }

    EXPECT_FALSE(put_out.ok);
    EXPECT_EQ(put_out.text, file + ": File too large (os error 27)");
    EXPECT_FALSE(save_out.ok);
    EXPECT_EQ(slurp(file), old);
    // The folder holds one entry, the old file itself.
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(file).parent_path()), fs::directory_iterator()), 1)
        << "a temporary file was left behind";

    // A folder that cannot be made: its parent is a regular file.
    std::string plain = (dir / "plain").string();
    put(plain, "x");
    EXPECT_EQ(refused("config_put", {{"path", plain + "/corvane/corvane.toml"}, {"config", local_config_json()}}),
              plain + "/corvane: Not a directory (os error 20)");
}

TEST_F(ConfigCommands, ParseAndCheckAnswerWithoutTouchingDisk) {
    auto out = call("config_parse", {{"text", "[modem]\nbandwidth = 2750\n"}});
    ASSERT_TRUE(out.ok) << out.text;
    // Here the settings keep their own order, station first, while `config_get` sorts them.
    EXPECT_TRUE(out.text.starts_with("{\"station\":{\"mycalls\":[],\"cw_id\":false},\"host\":")) << out.text;
    EXPECT_EQ(json::parse(out.text)["modem"]["bandwidth"], 2750);
    // The first 19 characters reach up to and including the opening quote; the parser's words
    // after it are not fixed here.
    EXPECT_EQ(refused("config_parse", {{"text", "[modem]\nbandwidth = \"x\"\n"}}).substr(0, 19),
              "modem.bandwidth = \"");

    json config = local_config_json();
    config["modem"]["bandwidth"] = 500;
    std::string toml = ok("config_check", {{"config", config}});
    // What the check shows is what saving accepts, and no token is made.
    EXPECT_EQ(ok("save_config", {{"path", ""}, {"text", toml}}), toml);
    // The same open configuration that makes `config_put` create a token shows an empty one here,
    // as a check stores nothing.
    std::string open_toml = ok("config_check", {{"config", host::Config{}.to_json_value()}});
    EXPECT_NE(open_toml.find("status_token = \"\"\n"), std::string::npos);
    config["modem"]["bandwidth"] = 501;
    EXPECT_EQ(refused("config_check", {{"config", config}}), "modem.bandwidth 501 (500, 2300 or 2750)");
    EXPECT_FALSE(fs::exists(dir / "xdg"));

    // A value JSON carries but TOML cannot is refused, never answered as an
    // empty text that saving would then write; the export opens no dialog.
    json huge = local_config_json();
    // This is 2 to the power 63, one more than the largest signed 64-bit integer. JSON can carry
    // it as an unsigned number; a TOML integer cannot.
    huge["log"]["max_mb"] = 9223372036854775808ull;
    const std::string too_large =
        "log.max_mb 9223372036854775808 is too large for the configuration file (at most 9223372036854775807)";
    EXPECT_EQ(refused("config_check", {{"config", huge}}), too_large);
    EXPECT_EQ(refused("config_export", {{"config", huge}}), too_large);
    EXPECT_TRUE(h.shell->fake_dialogs.seen.empty());
    // The same reason as from the check, with "config: " in front, and the file is not created.
    EXPECT_EQ(refused("config_put", {{"path", file}, {"config", huge}}), "config: " + too_large);
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(ConfigCommands, ExportWritesWhereTheOperatorChose) {
    json invalid = local_config_json();
    invalid["modem"]["bandwidth"] = 501;
    EXPECT_EQ(refused("config_export", {{"config", invalid}}), "modem.bandwidth 501 (500, 2300 or 2750)");
    EXPECT_TRUE(h.shell->fake_dialogs.seen.empty()) << "no dialog for an invalid configuration";

    answer_dialog(std::nullopt);
    // A cancelled dialog is not an error: the answer is an empty path.
    EXPECT_EQ(ok("config_export", {{"config", local_config_json()}}), "");
    ASSERT_EQ(h.shell->fake_dialogs.seen.size(), 1u);
    // A reference into the list of dialogs seen, read only before the next dialog adds an entry,
    // since growing the list may move its elements.
    const auto& request = h.shell->fake_dialogs.seen[0];
    EXPECT_TRUE(h.shell->fake_dialogs.seen_save[0]);
    EXPECT_EQ(request.suggested_name, "corvane.toml");
    ASSERT_EQ(request.filters.size(), 2u);
    EXPECT_EQ(request.filters[0].name, "Corvane config (TOML)");
    EXPECT_EQ(request.filters[0].extensions, std::vector<std::string>{"toml"});
    EXPECT_EQ(request.filters[1].name, "All files");
    EXPECT_EQ(request.filters[1].extensions, std::vector<std::string>{"*"});

    std::string target = (dir / "export.toml").string();
    // The file exists already and is longer lived than one export: the new text must replace the
    // old, not follow it.
    put(target, "older export\n");
    answer_dialog(DialogChoice{target, true});
    EXPECT_EQ(ok("config_export", {{"config", local_config_json()}}), target);
    // The expected text is made from the same JSON by way of `deserialize`, so the export must
    // equal what the library itself would write.
    EXPECT_EQ(slurp(target), host::config_to_toml(host::Config::deserialize(local_config_json()).value()));

    answer_dialog(DialogChoice{"sftp://host/x.toml", false});
    // The operator may pick a remote place in the dialog; it is refused by name and nothing is
    // written.
    EXPECT_EQ(refused("config_export", {{"config", local_config_json()}}), "sftp://host/x.toml: not a local file");
    // No folder is made for the export.
    std::string nowhere = (dir / "no/such/x.toml").string();
    answer_dialog(DialogChoice{nowhere, true});
    EXPECT_EQ(refused("config_export", {{"config", local_config_json()}}),
              nowhere + ": No such file or directory (os error 2)");

    // Through a link into the file it points to; never into a device or a link's place.
    std::string linked = (dir / "linked.toml").string();
    fs::create_symlink(target, linked);
    answer_dialog(DialogChoice{linked, true});
    // The answer names the link the operator chose, not the file behind it, and the link is still
    // a link afterwards.
    EXPECT_EQ(ok("config_export", {{"config", local_config_json()}}), linked);
    EXPECT_TRUE(fs::is_symlink(linked));
    std::string to_device = (dir / "device.toml").string();
    fs::create_symlink("/dev/null", to_device);
    answer_dialog(DialogChoice{to_device, true});
    EXPECT_EQ(refused("config_export", {{"config", local_config_json()}}), to_device + ": not a regular file");
    EXPECT_TRUE(fs::is_symlink(to_device));
}

// A folder named with a byte that is not UTF-8 (Latin-1 é): the files are
// written and read where the operator chose, and the answers carry the
// display form of the path (U+FFFD in the byte's place) instead of failing.
TEST_F(ConfigCommands, APathThatIsNotUtf8IsUsedAndAnsweredInItsDisplayForm) {
    const fs::path odd = dir / "caf\xe9";
    fs::create_directories(odd);
    // JSON text must be UTF-8, so the single byte E9 cannot appear in an answer; the three bytes
    // EF BF BD stand in its place.
    const std::string shown = dir.string() + "/caf\xEF\xBF\xBD";
    const std::string target = (odd / "export.toml").string();

    answer_dialog(DialogChoice{target, true});
    EXPECT_EQ(ok("config_export", {{"config", local_config_json()}}), shown + "/export.toml");
    // The file lies under the real name with the raw byte; the display form is for the answer
    // alone.
    EXPECT_TRUE(fs::exists(target));
    answer_dialog(DialogChoice{target, true});
    EXPECT_EQ(ok("config_import", json::object())["path"], shown + "/export.toml");

    ::setenv("XDG_CONFIG_HOME", odd.c_str(), 1);
    // The variable is read when the command runs, so a change after the harness was built still
    // counts.
    EXPECT_EQ(ok("ui_hints", json::object())["default_config"], shown + "/corvane/corvane.toml");
}

TEST_F(ConfigCommands, ImportReadsTheChosenFileWithoutSavingIt) {
    answer_dialog(std::nullopt);
    // A cancelled import answers null, where a cancelled export answers an empty text.
    EXPECT_EQ(ok("config_import", json::object()), json(nullptr));
    // The import asks with an open dialog, the export with a save dialog.
    EXPECT_FALSE(h.shell->fake_dialogs.seen_save[0]);
    EXPECT_EQ(h.shell->fake_dialogs.seen[0].filters.size(), 2u);

    std::string source = (dir / "station.toml").string();
    put(source, "[modem]\nbandwidth = 2750\n");
    answer_dialog(DialogChoice{source, true});
    auto out = call("config_import", json::object());
    ASSERT_TRUE(out.ok) << out.text;
    EXPECT_TRUE(out.text.starts_with("{\"config\":{")) << out.text.substr(0, 20);
    auto v = json::parse(out.text);
    // The three are config, path and toml; unlike `config_get` there is no "exists" and there are
    // no notes.
    EXPECT_EQ(v.size(), 3u);
    EXPECT_EQ(v["path"], source);
    EXPECT_EQ(v["config"]["modem"]["bandwidth"], 2750);
    EXPECT_NE(v["toml"].get<std::string>().find("bandwidth = 2750\n"), std::string::npos);
    // The import only hands the configuration to the page; the program's own file is not created
    // until a save.
    EXPECT_FALSE(fs::exists(file));

    put(source, "[modem\n");
    answer_dialog(DialogChoice{source, true});
    EXPECT_TRUE(refused("config_import", json::object()).starts_with(source + ": "));
    answer_dialog(DialogChoice{"smb://x/y.toml", false});
    EXPECT_EQ(refused("config_import", json::object()), "smb://x/y.toml: not a local file");
}

TEST_F(ConfigCommands, UiHintsTellThePageHowTheProgramStarted) {
    auto out = call("ui_hints", {{"ignored", 1}});
    ASSERT_TRUE(out.ok) << out.text;
    // The commit differs from build to build, so it is taken from the answer and put into the
    // expected text. Everything else, the order of the keys included, is compared exactly, and the
    // form of the commit is checked on its own below.
    std::string commit = json::parse(out.text)["app_commit"];
    const std::string want =
        "{\"addr\":\"127.0.0.1:8320\",\"demo\":false,\"view\":null,\"theme\":null,"
        "\"default_config\":" +
        json(file).dump() +
        ",\"tray\":false,\"platform\":\"linux\",\"app_version\":\"0.1.0\","
        "\"app_commit\":" +
        json(commit).dump() + "}";
    EXPECT_EQ(out.text, want);
    EXPECT_TRUE(commit == "unknown" || std::regex_match(commit, std::regex("[0-9a-f]{7}"))) << commit;

    ::setenv("CORVANE_GUI_VIEW", "", 1);
    ::setenv("CORVANE_GUI_THEME", "light", 1);
    h.states.app->tray.store(true);
    auto v = ok("ui_hints", json::object());
    // A variable set to an empty text counts as not set.
    EXPECT_EQ(v["view"], nullptr);
    EXPECT_EQ(v["theme"], "light");
    EXPECT_EQ(v["tray"], true);
    ::setenv("CORVANE_GUI_VIEW", "radio#cat", 1);
    ::setenv("CORVANE_GUI_THEME", "\xff", 1);
    v = ok("ui_hints", json::object());
    EXPECT_EQ(v["view"], "radio#cat");
    // A value that is not UTF-8 cannot go into JSON and is answered as null.
    EXPECT_EQ(v["theme"], nullptr);

    // A demo engine started later: demo true, the address of the command line kept.
    h.states.app->set_demo(RunningDemo{nullptr, "127.0.0.1:40000"});
    v = ok("ui_hints", json::object());
    EXPECT_EQ(v["demo"], true);
    // Not the demo engine's own address, which ends in port 40000.
    EXPECT_EQ(v["addr"], "127.0.0.1:8320");

    ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("HOME", "", 1);
    // Without XDG_CONFIG_HOME and with an empty HOME there is no folder to build a path from, so
    // the answer is empty and not a relative path.
    EXPECT_EQ(ok("ui_hints", json::object())["default_config"], "");
}

TEST_F(ConfigCommands, ActivityGoesToTheDownloadsFolder) {
    // The Downloads folder is made here, under the HOME that `SetUp` gave.
    fs::create_directories(dir / "home/Downloads");
    std::string path = ok("save_activity", {{"text", "12:00:01 link up\n"}});
    // The name ends in eight digits, a hyphen and six digits, so the test checks its form and then
    // reads back the file the answer names.
    EXPECT_TRUE(
        std::regex_match(path, std::regex((dir / "home/Downloads").string() + "/corvane-activity-\\d{8}-\\d{6}\\.log")))
        << path;
    EXPECT_EQ(slurp(path), "12:00:01 link up\n");
}

}  // namespace
}  // namespace corvane::gui
// NOLINTEND(concurrency-mt-unsafe)
