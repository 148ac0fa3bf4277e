// The activity export, its time stamp and folder, and the download helpers.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <vector>

#include "corvane/host/webapi_files.hpp"
#include "corvane/testing/temp_dir.hpp"

namespace corvane::host::webapi {
namespace {

namespace fs = std::filesystem;

// The cases set the environment before they start any thread.
// NOLINTBEGIN(concurrency-mt-unsafe)
void set_zone(const char* tz) {
    ::setenv("TZ", tz, 1);
    ::tzset();
}

TEST(FileTimeStamp, LocalTimeFloored) {
    struct Case {
        const char* tz;
        double secs;
        const char* stamp;
    } cases[] = {
        {"UTC", 0, "19700101-000000"},
        {"America/New_York", 0, "19691231-190000"},
        {"UTC", 1700000000.999, "20231114-221320"},
        {"Europe/Berlin", 1700000000.2, "20231114-231320"},
        {"UTC", -0.5, "19691231-235959"},
        {"UTC", 253402300799, "99991231-235959"},
        {"UTC", 253402300800, ""},  // the year no longer fits four digits
        // Years before 1000 keep their leading zeros.
        {"UTC", -30610224001, "09991231-235959"},
        {"UTC", -62135596800, "00010101-000000"},
        {"UTC", -62167219200, "00000101-000000"},
        {"UTC", -62167219201, ""},
        {"UTC", 1e300, ""},
        {"UTC", std::numeric_limits<double>::quiet_NaN(), ""},
        {"UTC", std::numeric_limits<double>::infinity(), ""},
    };
    for (const auto& c : cases) {
        set_zone(c.tz);
        EXPECT_EQ(file_time_stamp(c.secs), c.stamp) << c.tz << " " << c.secs;
    }
    set_zone("UTC");
}

bool in_set(const std::string& p) {
    static const std::set<std::string> folders{"/u/dl", "/home/o/Downloads"};
    return folders.contains(p);
}

TEST(DownloadsFolder, FirstCandidateThatIsAFolder) {
    using O = std::optional<std::string>;
    struct Case {
        O user_dir, home;
        const char* want;
    } cases[] = {
        {"/u/dl", "/home/o", "/u/dl"},         {"/u/missing", "/home/o", "/home/o/Downloads"},
        {"", "/home/o/", "/home/o/Downloads"}, {std::nullopt, "/home/x", "/home/x"},
        {std::nullopt, std::nullopt, "."},     {"/u/missing", "", "."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(choose_downloads_folder(c.user_dir, c.home, in_set), c.want)
            << c.user_dir.value_or("-") << " " << c.home.value_or("-");
}

class Activity : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.ok());
        fs::create_directories(home / "xdg");
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home / "xdg").c_str(), 1);
        set_zone("UTC");
    }
    static std::string slurp(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    corvane::testing::TempDir tmp{"corvane-activity"};
    const fs::path home = tmp.path();
};

// GLib reads the user folders once per process, and each test case runs in a
// process of its own; so each case sets the environment before the first look.
TEST_F(Activity, IntoTheUsersDownloadDirectory) {
    fs::create_directories(home / "dl");
    fs::create_directories(home / "Downloads");
    std::ofstream(home / "xdg/user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/dl\"\n";
    auto before = std::time(nullptr);
    auto r = save_activity("12:00 link up\n");
    ASSERT_TRUE(r.ok()) << r.error();
    const std::regex name((home / "dl").string() + "/corvane-activity-(\\d{8}-\\d{6})\\.log");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(*r, m, name)) << *r;
    // The stamp is of this second or the next.
    std::string lo = file_time_stamp(double(before)), hi = file_time_stamp(double(before + 2));
    EXPECT_GE(m[1].str(), lo);
    EXPECT_LE(m[1].str(), hi);
    EXPECT_EQ(slurp(*r), "12:00 link up\n");
}

TEST_F(Activity, IntoHomeDownloadsThenHome) {
    auto r = save_activity("a");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(fs::path(*r).parent_path(), home);
    fs::remove(*r);
    fs::create_directories(home / "Downloads");
    auto r2 = save_activity("b");
    ASSERT_TRUE(r2.ok()) << r2.error();
    EXPECT_EQ(fs::path(*r2).parent_path(), home / "Downloads");
    // The same second again gets a name of its own.
    auto r3 = save_activity("c");
    ASSERT_TRUE(r3.ok());
    EXPECT_NE(*r3, *r2);
    EXPECT_EQ(slurp(*r2), "b");
    EXPECT_EQ(slurp(*r3), "c");
}

// An export never replaces one that has its name: the names of this second
// and the next are taken (by an export and by a link), so the new one gets a
// counter and what stood there is left as it was.
TEST_F(Activity, TakenNamesGetACounterAndStayAsTheyWere) {
    fs::create_directories(home / "Downloads");
    auto now = std::time(nullptr);
    std::vector<fs::path> taken;
    for (std::time_t t : {now, now + 1}) {
        fs::path p = home / "Downloads" / ("corvane-activity-" + file_time_stamp(double(t)) + ".log");
        std::ofstream(p) << "earlier";
        taken.push_back(p);
    }
    fs::path elsewhere = home / "elsewhere";
    std::ofstream(elsewhere) << "not ours";
    fs::path linked = home / "Downloads" / ("corvane-activity-" + file_time_stamp(double(now)) + "-2.log");
    fs::create_symlink(elsewhere, linked);

    auto r = save_activity("new");
    ASSERT_TRUE(r.ok()) << r.error();
    const std::regex name((home / "Downloads").string() + "/corvane-activity-\\d{8}-\\d{6}-\\d+\\.log");
    EXPECT_TRUE(std::regex_match(*r, name)) << *r;
    EXPECT_EQ(slurp(*r), "new");
    for (const auto& p : taken) EXPECT_EQ(slurp(p.string()), "earlier") << p;
    EXPECT_TRUE(fs::is_symlink(linked));
    EXPECT_EQ(slurp(elsewhere.string()), "not ours");
}

TEST_F(Activity, AFolderThatCannotBeWrittenIsAnError) {
    // HOME names a regular file: there is no folder to write into.
    std::ofstream(home / "plain") << "x";
    ::setenv("HOME", (home / "plain").c_str(), 1);
    auto r = save_activity("a");
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().starts_with((home / "plain").string() + "/corvane-activity-")) << r.error();
    EXPECT_TRUE(r.error().ends_with(".log: Not a directory (os error 20)")) << r.error();
}

TEST(SafeFileName, Table) {
    struct Case {
        std::string name;
        bool safe;
    } cases[] = {
        {"a.wav", true},
        {"rx-2024-01-01_12.00.flac", true},
        {"caf\u00e9.log", true},
        {std::string(255, 'a'), true},
        {std::string(256, 'a'), false},
        {"", false},
        {".hidden", false},
        {"x..y", false},
        {"dir/a.wav", false},
        {"c:a", false},
        {"a\\b", false},
        {std::string("a\0b", 3), false},
    };
    for (const auto& c : cases) EXPECT_EQ(safe_file_name(c.name), c.safe) << c.name;
}

TEST(MimeForFile, ByEndingCaseSensitive) {
    struct Case {
        const char* name;
        const char* mime;
    } cases[] = {
        {"rec.flac", "audio/flac"},
        {"rec.wav", "audio/wav"},
        {".wav", "audio/wav"},
        {"x.json", "application/json"},
        {"rec.WAV", "application/octet-stream"},
        {"wav", "application/octet-stream"},
        {"log.txt", "application/octet-stream"},
    };
    for (const auto& c : cases) EXPECT_EQ(mime_for_file(c.name), c.mime) << c.name;
}

}  // namespace
// NOLINTEND(concurrency-mt-unsafe)

}  // namespace corvane::host::webapi
