/*
 * Checks the way from a Config back to a file. The Config is written as TOML, the unknown keys
 * that loading kept aside are spliced into that text, and write_config_file puts the result in
 * place of the old file. Unknown keys must survive a load and save, and a failed write must leave
 * the old file intact. The status token helpers are covered as well: when a token is needed and
 * what a new one looks like.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "corvane/host/config_load.hpp"
#include "corvane/host/config_save.hpp"
#include "corvane/testing/file_size_limit.hpp"
#include "corvane/testing/temp_dir.hpp"

namespace corvane::host {
namespace {

// Most expected texts are built around this one, so they follow a change of defaults, except where
// a neighbouring line such as "fm_retries = 2" is spelled out.
const std::string kDefault = Config{}.write_toml().value();

// Gives what the loader keeps aside, so only names unknown to Config end up in the table.
ConfigTable extra_of(std::string_view toml) { return parse_config_text(toml).value().extra; }

TEST(SaveExtras, NoneLeavesTheTextAsItIs) {
    EXPECT_EQ(add_extra_keys_to_toml(kDefault, {}), kDefault);
    EXPECT_EQ(config_to_toml(Config{}), kDefault);
}

// New lines go after the last key of the section and before the blank line that precedes the next
// header. They come sorted, colour before zeta, whatever the order in the input.
TEST(SaveExtras, SectionKeysAfterItsLastKey) {
    auto out = add_extra_keys_to_toml(kDefault, extra_of("[modem]\nzeta = 2\ncolour = 1\n"));
    EXPECT_NE(out.find("fm_retries = 2\ncolour = 1\nzeta = 2\n\n[audio]\n"), std::string::npos) << out;
    // "colour = 1" and "zeta = 2" with their line ends are 11 and 9 bytes, so nothing else was
    // added.
    EXPECT_EQ(out.size(), kDefault.size() + 20);
}

// No header follows [log], so the end of the text has to close the section.
TEST(SaveExtras, LastSectionAtTheEnd) {
    auto out = add_extra_keys_to_toml(kDefault, extra_of("[log]\ncolour = 1\n"));
    EXPECT_TRUE(out.ends_with("record_min_free_mb = 500\ncolour = 1\n")) << out;
}

// In TOML a key after a header belongs to that table, so top-level keys must come before the first
// section.
TEST(SaveExtras, TopLevelKeysFirst) {
    auto out = add_extra_keys_to_toml(kDefault, extra_of("version = 3\n"));
    EXPECT_EQ(out, "version = 3\n\n" + kDefault);
}

// Unknown sections follow in sorted order, each with its own keys ahead of its subtables. An empty
// table keeps its bare header, or it would be lost on the next load.
TEST(SaveExtras, UnknownSectionsAppended) {
    auto out = add_extra_keys_to_toml(kDefault, extra_of("[foo]\na = 1\n[foo.bar]\nb = \"x\"\n[empty]\n"));
    EXPECT_EQ(out, kDefault + "\n[empty]\n\n[foo]\na = 1\n\n[foo.bar]\nb = \"x\"\n");
}

TEST(SaveExtras, QuotedKeysAndNoDuplicates) {
    // An empty key or one with a space or dot needs quotes; bare x.y would mean key y in table x.
    // The text already has mode in [modem], and TOML forbids a second one, so the extra value is
    // dropped.
    ConfigTable extra{{"modem", ConfigTable{{"a b", 1}, {"x.y", 2}, {"", 3}, {"mode", "fm"}}}};
    auto out = add_extra_keys_to_toml(kDefault, extra);
    EXPECT_NE(out.find("fm_retries = 2\n\"\" = 3\n\"a b\" = 1\n\"x.y\" = 2\n\n[audio]"), std::string::npos) << out;
    EXPECT_EQ(out.find("mode = \"fm\""), std::string::npos);
}

TEST(SaveExtras, WhatItCannotPlaceIsDropped) {
    // A known section given a plain value, and pending lines of a table
    // that the text has without a header of its own.
    ConfigTable extra{{"modem", 5}, {"rig", ConfigTable{{"x", 1}}}};
    const char* text = "rig.model = 1\n[modem]\nmode = \"hf\"\n";
    // Adding a [rig] header would define the table made by rig.model a second time, and a modem
    // value would clash with [modem]. Both would spoil the whole file, so the text stays as it is.
    EXPECT_EQ(add_extra_keys_to_toml(text, extra), text);
}

TEST(SaveExtras, ResultReadsBackWithEveryKey) {
    const char* old =
        "version = 3\n[modem]\ncolour = [1, 2]\n[foo]\nwhen = 1979-05-27T07:32:00Z\n"
        "[foo.inner]\nq = { a = 1 }\n[log]\nextra = \"x\"\n";
    auto loaded = parse_config_text(old).value();
    // The same splice is needed on each save, because config_to_toml writes only keys that Config
    // knows.
    auto out = add_extra_keys_to_toml(config_to_toml(loaded.config), loaded.extra);
    auto back = parse_config_text(out).value();
    EXPECT_EQ(back.config, loaded.config);
    EXPECT_EQ(ConfigValue(back.extra), ConfigValue(loaded.extra));
}

// Python's tomllib, an independent reader, takes the spliced text as TOML
// with every kept key where it was.
TEST(SaveExtras, PythonTomllibReadsTheSplicedText) {
    const char* old =
        "version = 3\n\"odd key\" = \"v\"\n[modem]\ncolour = [1, 2.5, \"x\\ty\"]\n"
        "[foo]\nwhen = 1979-05-27T07:32:00.5-07:00\nday = 1979-05-27\nt = 07:32:00\n"
        "[foo.inner]\n\"a.b\" = { c = -0.0, d = inf }\n[[foo.items]]\nn = 1\n"
        "[log]\n\"k\u00e9y\" = \"caf\u00e9\"\n";
    auto loaded = parse_config_text(old).value();
    // The second line of this value looks like a section header, and the splice must not take it
    // for one.
    loaded.config.host.status_token = "line\n[not a header]";
    auto out = add_extra_keys_to_toml(config_to_toml(loaded.config), loaded.extra);
    corvane::testing::TempDir dir("corvane-extras");
    ASSERT_TRUE(dir.ok());
    std::string path = (dir.path() / "corvane.toml").string();
    // The unnamed stream closes at the end of this statement, so the text is on disk before Python
    // opens it.
    std::ofstream(path) << out;
    // The shell takes the script in single quotes, so it may use double quotes but no single ones.
    // A parse error or a failed assert makes Python exit with a non-zero status.
    std::string cmd =
        "python3 -c 'import sys,tomllib; d=tomllib.load(open(sys.argv[1],\"rb\"));"
        " assert d[\"version\"] == 3 and d[\"odd key\"] == \"v\";"
        " assert d[\"modem\"][\"colour\"] == [1, 2.5, \"x\\ty\"] and d[\"modem\"][\"mode\"] == \"hf\";"
        " assert str(d[\"foo\"][\"when\"]) == \"1979-05-27 07:32:00.500000-07:00\", d[\"foo\"][\"when\"];"
        " assert d[\"foo\"][\"inner\"][\"a.b\"][\"d\"] == float(\"inf\");"
        " assert d[\"foo\"][\"items\"] == [{\"n\": 1}];"
        " assert d[\"log\"][\"k\u00e9y\"] == \"caf\u00e9\" and d[\"log\"][\"keep\"] == 2;"
        " assert d[\"host\"][\"status_token\"] == \"line\\n[not a header]\"' " +
        path;
    EXPECT_EQ(std::system(cmd.c_str()), 0) << out;
}

TEST(Token, WhenTheStatusPortIsOpenToOthers) {
    struct Case {
        uint16_t port;
        const char* bind;
        const char* token;
        bool needs;
    } cases[] = {
        {8320, "0.0.0.0", "", true},     {8320, "0.0.0.0", "   ", true}, {0, "0.0.0.0", "", false},
        {8320, "0.0.0.0", "x", false},   {8320, "127.0.0.1", "", false}, {8320, "", "", false},
        {8320, "[::1]", "", false},      {8320, "127.9.9.9", "", false}, {8320, "::", "", true},
        {8320, "not a host", "", false},
    };
    for (const auto& c : cases) {
        HostPorts h;
        h.status_port = c.port;
        h.status_bind = c.bind;
        h.status_token = c.token;
        EXPECT_EQ(status_port_needs_token(h), c.needs) << c.bind << " " << c.port << " '" << c.token << "'";
    }
}

TEST(Token, ThirtyTwoHexDigitsFreshEachTime) {
    std::set<std::string> seen;
    for (int i = 0; i < 4; ++i) {
        // 32 hex digits stand for 16 bytes. The set drops repeats, so a size of four proves that
        // the tokens differ.
        auto t = make_status_token().value();
        EXPECT_EQ(t.size(), 32u);
        EXPECT_EQ(t.find_first_not_of("0123456789abcdef"), std::string::npos) << t;
        seen.insert(t);
    }
    EXPECT_EQ(seen.size(), 4u);
}

// The mended fault: an unsigned key above TOML's integers gave an empty text
// that callers reported as success or wrote as an empty file.
TEST(SaveMend, TextThatCannotBeWrittenIsRefused) {
    Config c;
    // This is 2^63, one above the largest integer TOML can carry here.
    c.log.max_mb = 9223372036854775808ull;
    // An empty text is the only sign of failure this function gives; config_toml_text also tells
    // the reason.
    EXPECT_EQ(config_to_toml(c), "");
    EXPECT_EQ(config_toml_text(c).error(),
              "log.max_mb 9223372036854775808 is too large for the configuration file (at most "
              "9223372036854775807)");
    EXPECT_EQ(config_toml_text(Config{}).value(), kDefault);
}

using corvane::testing::TempDir;

// A file that cannot be opened reads as an empty text, so comparing with a non-empty text also
// shows that the file exists.
std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(SaveFile, CreatesTheFolderWritesPrivately) {
    TempDir dir("corvane-save");
    std::string path = (dir.path() / "corvane/sub/corvane.toml").string();
    // The path is trimmed at both ends, and the two missing folders are created on the way.
    ASSERT_TRUE(write_config_file("  " + path + "\n", kDefault).ok());
    EXPECT_EQ(slurp(path), kDefault);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask removes the file type bits. Only the owner may read the file, which can hold
    // host.status_token.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(write_config_file("  ", kDefault).ok());  // no path: nothing written
}

// A failed config_to_toml gives an empty text, and this refusal keeps it from replacing a good
// file.
TEST(SaveFile, EmptyTextIsNeverWritten) {
    TempDir dir("corvane-save");
    std::string path = (dir.path() / "corvane.toml").string();
    ASSERT_TRUE(write_config_file(path, kDefault).ok());
    auto r = write_config_file(path, "");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), path + ": the configuration text is empty; nothing was written");
    EXPECT_EQ(slurp(path), kDefault);
}

TEST(SaveFile, FailedWriteKeepsTheOldFile) {
    // Folder permissions do not stop root, so the write would succeed.
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    TempDir dir("corvane-save");
    std::string path = (dir.path() / "corvane.toml").string();
    ASSERT_TRUE(write_config_file(path, "old = 1\n").ok());
    // The old file itself stays writable for its owner. The write fails because no new file can be
    // created beside it, which shows that the old one is not overwritten directly.
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    auto r = write_config_file(path, kDefault);
    EXPECT_EQ(r.error(), path + ": Permission denied (os error 13)");
    // Write permission must be back before TempDir goes out of scope, or its content could not be
    // deleted.
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all);
    EXPECT_EQ(slurp(path), "old = 1\n");
}

// A disk that fills up part way: the file-size limit makes write() fail with
// EFBIG after a few bytes, for root too.
TEST(SaveFile, WriteCutShortKeepsTheOldFile) {
    TempDir dir("corvane-save");
    std::string path = (dir.path() / "corvane.toml").string();
    ASSERT_TRUE(write_config_file(path, "old = 1\n").ok());
    // Declared outside the block so that the result outlives the size limit, which is lifted
    // before the checks run.
    Status r;
    {
        corvane::testing::FileSizeLimit full(64);
        ASSERT_TRUE(full.ok());
        r = write_config_file(path, kDefault);
    }
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), path + ": File too large (os error 27)");
    EXPECT_EQ(slurp(path), "old = 1\n");
    int entries = 0;
    // Only the old file may remain, so a leftover partial file would raise the count to 2.
    for (auto& e : std::filesystem::directory_iterator(dir.path())) (void)e, ++entries;
    EXPECT_EQ(entries, 1) << "the temporary file is removed";
}

}  // namespace
}  // namespace corvane::host
