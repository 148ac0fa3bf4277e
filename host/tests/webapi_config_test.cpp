// The configuration bodies against real files in a temporary folder.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <vector>

#include "corvane/host/config_load.hpp"
#include "corvane/host/config_save.hpp"
#include "corvane/host/webapi_config.hpp"
#include "corvane/log/log.hpp"
#include "corvane/testing/file_size_limit.hpp"
#include "corvane/testing/temp_dir.hpp"

namespace corvane::host::webapi {
namespace {

namespace fs = std::filesystem;

// The expected text comes from the writer itself, so these tests compare against its output and
// need no change when a default or the layout changes.
const std::string kDefaultToml = config_to_toml(Config{});

// The defaults would get a status token (the status port listens on every
// interface); a loopback one keeps the written text predictable.
Config local_config() {
    Config c;
    c.host.status_bind = "127.0.0.1";
    return c;
}
// What a file must hold, byte for byte, after config_put has written local_config() with no
// unknown keys to carry over.
const std::string kLocalToml = config_to_toml(local_config());

// Gives each test its own temporary folder and helpers that write and read files byte for byte.
// Paths are built below that folder, so a test can count the folder's entries to detect a leftover
// temporary or backup file.
class WebapiConfig : public ::testing::Test {
protected:
    // A failed ASSERT here makes GoogleTest skip the test body, so no test runs without its
    // folder. The variable points inside that folder, which keeps the default path away from the
    // real configuration of whoever runs the tests.
    void SetUp() override {
        ASSERT_TRUE(tmp.ok());
        ::setenv("XDG_CONFIG_HOME", (dir / "xdg").c_str(), 1);  // NOLINT(concurrency-mt-unsafe): before any thread
    }

    std::string path(const char* name) const { return (dir / name).string(); }
    // The stream is a temporary, destroyed at the end of the statement, so the text is flushed and
    // the file closed before the caller goes on. Binary mode keeps the bytes unchanged.
    static void put(const std::string& p, std::string_view text) { std::ofstream(p, std::ios::binary) << text; }
    // For an empty file the insertion copies nothing and sets the fail bit on ss, but str() still
    // returns "", which is what a check for an empty file relies on.
    static std::string slurp(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    corvane::testing::TempDir tmp{"corvane-webapi"};
    // Must stay below tmp: members are initialised in the order of declaration, and this one is
    // read from tmp.
    const fs::path dir = tmp.path();
};

TEST_F(WebapiConfig, LoadAnswersTheFileOrTheDefaults) {
    std::string file = path("corvane.toml");
    put(file, "# mine\n[modem]\nbandwidth = 500\n");
    struct Case {
        std::string path;
        bool ok;
        std::string answer;
    } cases[] = {
        {"", true, kDefaultToml},
        {" \t\u00a0", true, kDefaultToml},
        {path("missing.toml"), true, kDefaultToml},
        {path("no/such/folder/corvane.toml"), true, kDefaultToml},
        {file, true, "# mine\n[modem]\nbandwidth = 500\n"},
        {"  " + file + "\n", true, "# mine\n[modem]\nbandwidth = 500\n"},
        // A folder is no configuration; the error names the path as given.
        {" " + dir.string(), false, " " + dir.string() + ": Is a directory (os error 21)"},
        {file + "/x", false, file + "/x: Not a directory (os error 20)"},
    };
    // A path that is blank, even through a no-break space, or that does not exist is answered with
    // the defaults. A missing parent folder counts as not existing too. Other failures stay
    // errors: reading a folder, or going through a regular file as in file + "/x".
    for (const auto& c : cases) {
        auto r = load_config(c.path);
        ASSERT_EQ(r.ok(), c.ok) << c.path;
        EXPECT_EQ(c.ok ? r.value() : r.error(), c.answer) << c.path;
    }
}

TEST_F(WebapiConfig, LoadRefusesWhatIsNotUtf8Text) {
    std::string file = path("latin1.toml");
    // The byte 0xE9 would begin a three-byte sequence in UTF-8, but a quotation mark follows it,
    // so the text cannot be decoded.
    put(file, "name = \"caf\xe9\"\n");
    auto r = load_config(file);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), file + ": stream did not contain valid UTF-8");
}

TEST_F(WebapiConfig, GetOfNothingGivesTheDefaults) {
    // No path and a missing file are both successes with exists set to false. That flag is how a
    // caller tells defaults from a file that merely holds the default values.
    for (const std::string& p : {std::string(), path("missing.toml")}) {
        auto v = config_get(p);
        ASSERT_TRUE(v.ok()) << v.error();
        EXPECT_EQ(v->config, Config{});
        EXPECT_FALSE(v->exists);
        EXPECT_TRUE(v->notes.empty());
    }
    auto folder = config_get(dir.string());
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error(), dir.string() + ": Is a directory (os error 21)");
}

TEST_F(WebapiConfig, GetRepairsAndNotesButNeverWrites) {
    std::string file = path("corvane.toml");
    // One flaw for each source of notes: an unknown key for the loader and a method outside the
    // accepted list for the repair. The bandwidth is valid and differs from the default, which
    // shows that the repair leaves good values alone.
    const std::string text = "colour = 1\n[ptt]\nmethod = \"gpio\"\n[modem]\nbandwidth = 500\n";
    put(file, text);
    auto v = config_get(" " + file);
    ASSERT_TRUE(v.ok()) << v.error();
    EXPECT_TRUE(v->exists);
    EXPECT_EQ(v->config.ptt.method, "host");
    EXPECT_EQ(v->config.modem.bandwidth, 500u);
    // Fatal on purpose, because the lines below index both notes.
    ASSERT_EQ(v->notes.size(), 2u);
    // The loader's note first, then the repair's, each naming the trimmed path.
    EXPECT_EQ(v->notes[0].text, file + ": unknown key colour ignored (not a setting of this version)");
    // An ignored key is only a remark, while a setting that had to be replaced is flagged as an
    // error.
    EXPECT_FALSE(v->notes[0].error);
    EXPECT_EQ(v->notes[1].key, "ptt.method");
    EXPECT_TRUE(v->notes[1].error);
    EXPECT_TRUE(v->notes[1].text.starts_with(file + ": ptt.method \"gpio\" ")) << v->notes[1].text;
    EXPECT_EQ(slurp(file), text);

    auto j = config_view_json(*v);
    EXPECT_EQ(j["exists"], true);
    // The view carries the repaired configuration as normalised text, not the file's own text,
    // which still contains the unknown key and "gpio".
    EXPECT_EQ(j["toml"], config_to_toml(v->config));
    EXPECT_EQ(j["notes"][1]["key"], "ptt.method");
    EXPECT_EQ(j["config"]["ptt"]["method"], "host");
}

TEST_F(WebapiConfig, GetFailsOnTextThatIsNotToml) {
    std::string file = path("broken.toml");
    put(file, "[modem\n");
    auto v = config_get(file + " ");
    ASSERT_FALSE(v.ok());
    // The space before the colon is the one that was added to the path: this error names the path
    // as given, unlike the notes above, which name it trimmed.
    EXPECT_TRUE(v.error().starts_with(file + " : ")) << v.error();
    EXPECT_NE(v.error().find("line 1"), std::string::npos) << v.error();
}

TEST_F(WebapiConfig, FromJsonKeepsUnknownKeysAndRefusesBadValues) {
    // Has to exist before the conversion runs, since the warning checked below is logged during
    // it.
    log::Capture capture;
    auto j = Config{}.to_json_value();
    // Two kinds of unknown key: a stray one inside a table the configuration knows, and a whole
    // table it does not know.
    j["modem"]["colour"] = "blue";
    j["custom"] = {{"a", 1}};
    auto r = config_from_json(j);
    ASSERT_TRUE(r.ok()) << r.error();
    // The pair separates what was understood from what was not. The first part equals the
    // defaults, as the strays change no setting; the second keeps them under their original
    // tables, so that a later config_put can write them back.
    EXPECT_EQ(r->first, Config{});
    EXPECT_TRUE(r->second.contains("custom"));
    EXPECT_TRUE(r->second.at("modem").get<ConfigTable>()->contains("colour"));
    EXPECT_TRUE(capture.contains("config: unknown key modem.colour ignored")) << "warning not logged";

    auto bad = Config{}.to_json_value();
    bad["modem"]["bandwidth"] = "wide";
    auto refused = config_from_json(bad);
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().starts_with("config: modem.bandwidth = \"wide\": ")) << refused.error();

    // The first three are not objects at all, and the fourth has null where a setting belongs.
    // Each must come back as an error with the same prefix.
    for (const char* text : {"null", "[1]", "\"x\"", R"({"modem":{"amp":null}})"}) {
        auto r2 = config_from_json(nlohmann::json::parse(text));
        ASSERT_FALSE(r2.ok()) << text;
        EXPECT_TRUE(r2.error().starts_with("config: ")) << r2.error();
    }
}

TEST_F(WebapiConfig, PutMakesATokenOnlyForAnOpenStatusPort) {
    // The newlines on both sides make the pattern match a complete line, so a longer or shorter
    // token cannot pass.
    const std::regex token_line("\nstatus_token = \"[0-9a-f]{32}\"\n");
    struct Case {
        const char* bind;
        const char* token;
        std::uint16_t port;
        bool made;
    } cases[] = {
        {"0.0.0.0", "", 8320, true}, {"192.168.1.5", "  ", 8320, true}, {"127.0.0.1", "", 8320, false},
        {"::1", "", 8320, false},    {"0.0.0.0", "", 0, false},         {"0.0.0.0", "mine", 8320, false},
    };
    for (const auto& c : cases) {
        Config cfg;
        cfg.host.status_bind = c.bind;
        cfg.host.status_token = c.token;
        cfg.host.status_port = c.port;
        // The empty path names no file, so the returned text is all there is to examine.
        auto text = config_put("", cfg, {});
        ASSERT_TRUE(text.ok()) << text.error();
        EXPECT_EQ(std::regex_search(*text, token_line), c.made) << c.bind << " " << *text;
        // Without a new token the given one has to appear unchanged, even when it is empty.
        if (!c.made) {
            EXPECT_NE(text->find(fmt::format("status_token = \"{}\"", c.token)), std::string::npos);
        }
    }
}

TEST_F(WebapiConfig, PutKeepsTheFilesUnknownKeysMergedWithTheJsons) {
    std::string file = path("corvane.toml");
    put(file,
        "top = 1\n"
        "[modem]\nbandwidth = 500\ncolour = \"red\"\n"
        "[custom]\na = 1\nb = 2\n[custom.deep]\nx = 1\ny = 2\n");
    auto j = Config{}.to_json_value();
    // Against the file's [custom], a exists only there, b in both and c only here. The nested
    // table overlaps in the same way, so the merge has to descend instead of replacing the whole
    // table.
    j["custom"] = {{"b", 20}, {"c", 30}, {"deep", {{"y", 200}}}};
    auto loaded = config_from_json(j);
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    auto text = config_put(file, loaded->first, loaded->second);
    ASSERT_TRUE(text.ok()) << text.error();
    EXPECT_EQ(slurp(file), *text);

    // Parsing the result again compares values and not layout, and proves that the written text
    // can be loaded.
    auto back = parse_config_text(*text).value();
    EXPECT_EQ(back.config.modem.bandwidth, 2300u);  // the JSON's value, not the file's
    const auto& extra = back.extra;
    EXPECT_EQ(extra.at("top"), ConfigValue(1));
    // Only colour is left here, because bandwidth is a known setting and goes into the
    // configuration proper.
    EXPECT_EQ(*extra.at("modem").get<ConfigTable>(), (ConfigTable{{"colour", "red"}}));
    const auto& custom = *extra.at("custom").get<ConfigTable>();
    EXPECT_EQ(custom.at("a"), ConfigValue(1));
    EXPECT_EQ(custom.at("b"), ConfigValue(20));
    EXPECT_EQ(custom.at("c"), ConfigValue(30));
    // x comes from the file alone, and y is 2 in the file but 200 in the JSON, which wins.
    EXPECT_EQ(*custom.at("deep").get<ConfigTable>(), (ConfigTable{{"x", 1}, {"y", 200}}));
}

// A file that could not be read is not replaced without a trace: both saves
// keep it whole, byte for byte and with its mode, as "<name>.bak" (an earlier
// backup replaced), and then write the new file.
TEST_F(WebapiConfig, SavesOverAFileThatCouldNotBeReadKeepItAsBackup) {
    struct Case {
        const char* what;
        std::string bytes;
        fs::perms mode;
    } cases[] = {
        {"not TOML", "[modem\nthis is not toml\n# the operator's note\n", fs::perms(0600)},
        {"not UTF-8", "[custom]\nname = \"caf\xe9\"\n", fs::perms(0600)},
        {"a duplicate key", "[custom]\nkeep = 1\nkeep = 2\n[modem]\nbandwidth = 500\n", fs::perms(0600)},
        {"unreadable", "[custom]\nsecret = 1\n", fs::perms::none},
    };
    for (const auto& c : cases) {
        // Both saves run on every kind of damage, as each must protect the old file by itself.
        for (bool put_form : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (put_form ? ", config_put" : ", save_config"));
            if (c.mode == fs::perms::none && ::geteuid() == 0) continue;  // root reads a mode 000 file
            std::string file = path("corvane.toml");
            put(file, c.bytes);
            // Comes after the write, because a file without permissions could not be opened for
            // writing by an ordinary user.
            fs::permissions(file, c.mode);
            put(file + ".bak", "an earlier backup\n");
            auto r = put_form ? config_put(file, local_config(), {}) : save_config(file, "[modem]\nbandwidth = 500\n");
            ASSERT_TRUE(r.ok()) << r.error();
            EXPECT_EQ(slurp(file), put_form ? kLocalToml : "[modem]\nbandwidth = 500\n");
            // Must be read before the next line loosens the mode, which is needed so that the
            // unreadable case can be read back at all.
            EXPECT_EQ(fs::status(file + ".bak").permissions() & fs::perms::all, c.mode);
            fs::permissions(file + ".bak", fs::perms(0600));
            EXPECT_EQ(slurp(file + ".bak"), c.bytes);
            fs::remove(file + ".bak");
            // With the backup removed only the configuration itself may remain. A count of 2 would
            // mean a temporary file was left behind.
            EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
        }
    }
    // A file that reads well is replaced with no backup.
    std::string file = path("corvane.toml");
    put(file, "[modem]\nbandwidth = 500\n");
    ASSERT_TRUE(config_put(file, local_config(), {}).ok());
    EXPECT_FALSE(fs::exists(file + ".bak"));
}

TEST_F(WebapiConfig, PutRefusesAnInvalidConfigurationAndWritesNothing) {
    std::string file = path("corvane.toml");
    // This text is not valid TOML either. The error must still be about the new configuration, and
    // the file must stay as it is.
    put(file, "old\n");
    Config cfg;
    cfg.modem.bandwidth = 1000;
    auto r = config_put(file, cfg, {});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "modem.bandwidth 1000 (500, 2300 or 2750)");
    EXPECT_EQ(slurp(file), "old\n");
}

TEST_F(WebapiConfig, WritesCreateFoldersAndArePrivate) {
    std::string file = path("a/b/corvane.toml");
    // The spaces around the path are trimmed, and neither a nor a/b exists yet.
    ASSERT_TRUE(config_put(" " + file + " ", local_config(), {}).ok());
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // st_mode also holds the file type, so the mask keeps just the permission bits.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(slurp(file), kLocalToml);
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "a/b"), fs::directory_iterator()), 1);

    // An existing file with a looser mode becomes private too.
    ::chmod(file.c_str(), 0644);
    ASSERT_TRUE(save_config(file, "").ok());
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(slurp(file), "");  // an empty text is a configuration of defaults
}

TEST_F(WebapiConfig, AFileThatIsALinkIsWrittenWhereItPoints) {
    fs::create_directories(dir / "dotfiles");
    std::string real = path("dotfiles/corvane.toml");
    put(real, "old\n");
    std::string link = path("corvane.toml");
    fs::create_symlink(real, link);
    ASSERT_TRUE(save_config(link, "[modem]\nbandwidth = 500\n").ok());
    // Renaming a new file onto the link itself would turn it into a regular file and leave the
    // real one stale. Both checks together rule that out.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(slurp(real), "[modem]\nbandwidth = 500\n");
}

// Saves write only where the final target is absent or a regular file; what
// stands anywhere else is refused with a sentence and left as it was.
TEST_F(WebapiConfig, SavesRefuseTargetsThatAreNotRegularFiles) {
    // Opening a FIFO for writing blocks until a reader appears, so the refusal has to come from
    // the file type before any such open.
    std::string fifo = path("fifo.toml");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The device would accept the text and discard it, and the save would look successful.
    std::string to_device = path("device.toml");
    fs::create_symlink("/dev/null", to_device);
    std::string loop = path("loop.toml");
    // Each of the two links points to the other, so resolving either one never ends and the system
    // reports a loop.
    fs::create_symlink(path("loop2.toml"), loop);
    fs::create_symlink(loop, path("loop2.toml"));
    // The target's folder does not exist either. A save that created missing folders first would
    // leave it behind, which is checked after the loop.
    std::string dangling = path("dangling.toml");
    fs::create_symlink(path("nowhere/x.toml"), dangling);
    fs::create_directories(dir / "folder.toml");
    struct Case {
        std::string target;
        std::string error;
    } cases[] = {
        {fifo, fifo + ": not a regular file"},
        {to_device, to_device + ": not a regular file"},
        {loop, loop + ": Too many levels of symbolic links (os error 40)"},
        {dangling, dangling + ": the link points to no file"},
        {path("folder.toml"), path("folder.toml") + ": not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        // symlink_status does not follow links, so this compares the entry itself: a link must
        // still be a link afterwards.
        auto type_before = fs::symlink_status(c.target).type();
        auto put_result = config_put(c.target, local_config(), {});
        ASSERT_FALSE(put_result.ok());
        EXPECT_EQ(put_result.error(), c.error);
        auto save_result = save_config(c.target, "[modem]\nbandwidth = 500\n");
        ASSERT_FALSE(save_result.ok());
        EXPECT_EQ(save_result.error(), c.error);
        EXPECT_EQ(fs::symlink_status(c.target).type(), type_before);
    }
    EXPECT_FALSE(fs::exists(path("nowhere")));
    // Six entries were made: the FIFO, the device link, the two loop links, the dangling link and
    // the folder. Another entry would be a leftover of a refused save.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 6);
}

TEST_F(WebapiConfig, WriteFailuresNameTheFolderOrTheFile) {
    std::string plain = path("plain");
    put(plain, "x");
    // The parent is a regular file: no folder can be made there, root or not.
    auto r = write_text_file(" " + plain + "/sub/corvane.toml", "text");
    ASSERT_FALSE(r.ok());
    // The error names the folder that could not be made, not the file, and without the leading
    // space of the given path.
    EXPECT_EQ(r.error(), plain + "/sub: Not a directory (os error 20)");
    EXPECT_EQ(slurp(plain), "x");
    // A folder in place of the file.
    fs::create_directories(dir / "taken");
    auto r2 = write_text_file(path("taken"), "text");
    ASSERT_FALSE(r2.ok());
    EXPECT_EQ(r2.error(), path("taken") + ": not a regular file");
}

TEST_F(WebapiConfig, AFailedWriteLeavesTheOldFileWhole) {
    std::string file = path("corvane.toml");
    const std::string old = "# the operator's file\n[modem]\nbandwidth = 500\n";
    put(file, old);
    // Declared outside the block so that the results can be checked, and the file read back, after
    // the limit has gone out of scope. The starting value is a failure with a text of its own.
    Result<std::string> put_result = fail("not run");
    Result<std::string> save_result = fail("not run");
    {
        corvane::testing::FileSizeLimit full(64);
        ASSERT_TRUE(full.ok());
        put_result = config_put(file, Config{}, {});
        // A line of 200 # signs is one TOML comment and so a valid configuration; only its size,
        // above the limit of 64, makes the save fail.
        save_result = save_config(file, std::string(200, '#'));
    }

    ASSERT_FALSE(put_result.ok());
    EXPECT_EQ(put_result.error(), file + ": File too large (os error 27)");
    ASSERT_FALSE(save_result.ok());
    EXPECT_EQ(slurp(file), old);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(WebapiConfig, SaveWritesTheTextAsTypedAndAnswersItNormalised) {
    std::string file = path("corvane.toml");
    const std::string typed = "# keep me\n[modem]\nbandwidth = 500 # narrow\n";
    auto r = save_config(file, typed);
    ASSERT_TRUE(r.ok()) << r.error();
    Config expected;
    expected.modem.bandwidth = 500;
    // The answer is rebuilt from the parsed settings, so the comments are gone from it while the
    // file keeps them.
    EXPECT_EQ(*r, config_to_toml(expected));
    EXPECT_EQ(slurp(file), typed);

    // Nothing is written for an empty path, or for text that fails.
    auto none = save_config("  ", typed);
    // A blank path still gets the text checked and normalised, so it can serve as a dry run.
    ASSERT_TRUE(none.ok());
    EXPECT_EQ(*none, config_to_toml(expected));
    auto bad = save_config(file, "[modem]\nbandwidth = 1000\n");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(), "modem.bandwidth 1000 (500, 2300 or 2750)");
    auto broken = save_config(file, "[modem\n");
    ASSERT_FALSE(broken.ok());
    // Two refusals have passed since the write, one for a bad value and one for bad syntax, and
    // neither touched the file.
    EXPECT_EQ(slurp(file), typed);
}

TEST_F(WebapiConfig, ImportUsesThePathAsGiven) {
    std::string file = path("import.toml");
    put(file, "[modem]\nbandwidth = 2750\n");
    auto r = config_import(file);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->modem.bandwidth, 2750u);

    // With the space kept, this is a relative path whose first folder does not exist. Importing
    // treats a missing file as an error, where load_config would answer the defaults.
    auto padded = config_import(" " + file);
    ASSERT_FALSE(padded.ok());
    EXPECT_EQ(padded.error(), " " + file + ": No such file or directory (os error 2)");

    put(file, "[modem\n");
    auto broken = config_import(file);
    ASSERT_FALSE(broken.ok());
    EXPECT_TRUE(broken.error().starts_with(file + ": ")) << broken.error();
    // config_get repairs this value and adds a note; an import refuses the whole file.
    put(file, "[ptt]\nmethod = \"gpio\"\n");
    auto invalid = config_import(file);
    ASSERT_FALSE(invalid.ok());
    EXPECT_EQ(invalid.error(), file + ": ptt.method \"gpio\" (host, vox, rigctld, serial, cm108, trusdx, hamlib)");
}

TEST_F(WebapiConfig, DefaultPathFollowsTheEnvironment) {
    EXPECT_EQ(default_config_path(), (dir / "xdg/corvane/corvane.toml").string());
    // The case changes the environment before it starts any thread.
    // NOLINTBEGIN(concurrency-mt-unsafe)
    ::setenv("XDG_CONFIG_HOME", "relative", 1);
    ::setenv("HOME", dir.c_str(), 1);
    // A relative XDG_CONFIG_HOME is ignored, and the path falls back to .config below HOME. With
    // the first variable unset and HOME empty there is no default path, and the answer is an empty
    // string.
    EXPECT_EQ(default_config_path(), (dir / ".config/corvane/corvane.toml").string());
    ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("HOME", "", 1);
    // NOLINTEND(concurrency-mt-unsafe)
    EXPECT_EQ(default_config_path(), "");
}

TEST(MergeUnknownKeys, TablesMergeOtherValuesReplace) {
    ConfigTable into{
        {"a", 1}, {"t", ConfigTable{{"x", 1}, {"n", ConfigTable{{"p", 1}}}}}, {"s", ConfigTable{{"k", 1}}}};
    ConfigTable over{
        {"a", ConfigTable{{"z", 1}}}, {"t", ConfigTable{{"y", 2}, {"n", ConfigTable{{"q", 2}}}}}, {"s", 5}};
    // Changes its first argument in place, and the second wins. Under t both sides are tables at
    // both levels, so x, y, p and q all survive; for a and s one side is not a table, so the old
    // value is dropped whole.
    merge_unknown_keys(into, over);
    ConfigTable want{{"a", ConfigTable{{"z", 1}}},
                     {"t", ConfigTable{{"x", 1}, {"y", 2}, {"n", ConfigTable{{"p", 1}, {"q", 2}}}}},
                     {"s", 5}};
    EXPECT_EQ(into, want);
}

}  // namespace
}  // namespace corvane::host::webapi
