/*
 * Exercises atomic file replacement, a scoped file size limit and folder creation against the real
 * file system. Tests that use files work in their own temporary folder, so counting its entries
 * afterwards shows whether a write left anything beside the target. Contents are read back from
 * disk rather than inferred from the returned status, since a failed write must also leave the old
 * text in place.
 */
#include "corvane/file.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "corvane/testing/file_size_limit.hpp"
#include "corvane/testing/temp_dir.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, so it shows up as a mismatch with the
// expected text.
std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

using corvane::testing::TempDir;

TEST(WriteFileAtomic, ReplacesWholeWithModeAndNoLeftovers) {
    TempDir dir("corvane-file");
    std::string file = (dir.path() / "a.toml").string();
    ASSERT_TRUE(write_file_atomic(file, "old\n", 0600).ok());
    ASSERT_TRUE(write_file_atomic(file, "new text\n", 0600).ok());
    EXPECT_EQ(slurp(file), "new text\n");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask drops the file type bits of st_mode and keeps the nine permission bits.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    int entries = 0;
    for (auto& e : fs::directory_iterator(dir.path())) (void)e, ++entries;
    EXPECT_EQ(entries, 1);
}

TEST(WriteFileAtomic, FailureLeavesTheOldFileWhole) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    TempDir dir("corvane-file");
    std::string file = (dir.path() / "a.toml").string();
    ASSERT_TRUE(write_file_atomic(file, "old\n", 0600).ok());
    // Read and execute without write: the old file stays reachable, but the folder accepts no new
    // entry.
    fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
    auto r = write_file_atomic(file, "new\n", 0600);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), file + ": Permission denied (os error 13)");
    // Entries can only be removed from a folder that is writable again.
    fs::permissions(dir.path(), fs::perms::owner_all);
    EXPECT_EQ(slurp(file), "old\n");
}

TEST(WriteFileAtomic, FailedRenameRemovesTheTemporaryFile) {
    // Renaming a file over a folder fails after the data is written.
    TempDir dir("corvane-file");
    std::string target = (dir.path() / "sub").string();
    fs::create_directory(target);
    std::ofstream(target + "/keep") << "x";
    auto r = write_file_atomic(target, "data", 0600);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(fs::is_directory(target));
    // The iterator does not descend, so "sub" counts once and its "keep" file not at all.
    int entries = 0;
    for (auto& e : fs::directory_iterator(dir.path())) (void)e, ++entries;
    EXPECT_EQ(entries, 1) << "the temporary file is removed";
}

// The full disk of the save tests: writes fail within the scope, SIGXFSZ
// does not end the process, and both come back as they were after it.
TEST(FileSizeLimit, FailsWritesPastItOnlyWithinItsScope) {
    TempDir dir("corvane-file");
    std::string file = (dir.path() / "a.toml").string();
    ASSERT_TRUE(write_file_atomic(file, "old\n", 0600).ok());
    const std::string big(200, 'x');
    {
        // The 200 bytes of big do not fit under a limit of 64.
        corvane::testing::FileSizeLimit full(64);
        ASSERT_TRUE(full.ok());
        auto r = write_file_atomic(file, big, 0600);
        ASSERT_FALSE(r.ok());
        EXPECT_NE(r.error().find("File too large (os error 27)"), std::string::npos) << r.error();
    }
    EXPECT_EQ(slurp(file), "old\n");
    // With a null new action, sigaction only reports the handler now in place.
    struct sigaction now {};
    ASSERT_EQ(::sigaction(SIGXFSZ, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
    // The same bytes that failed inside the scope must now go through.
    ASSERT_TRUE(write_file_atomic(file, big, 0600).ok());
    EXPECT_EQ(slurp(file), big);
}

TEST(CreateFolders, MakesParentsAndRefusesAFile) {
    TempDir dir("corvane-file");
    const std::string root = dir.path().string();
    EXPECT_TRUE(create_folders(root + "/a/b/c").ok());
    EXPECT_TRUE(fs::is_directory(root + "/a/b/c"));
    // Folders that already exist are a success, so callers may repeat the call.
    EXPECT_TRUE(create_folders(root + "/a/b/c").ok());
    std::ofstream(root + "/f") << "x";
    auto r = create_folders(root + "/f/g");
    ASSERT_FALSE(r.ok());
    // rfind from position 0 is a prefix test; the system's reason after the path is left open.
    EXPECT_EQ(r.error().rfind(root + "/f/g: ", 0), 0u) << r.error();
}

}  // namespace
}  // namespace corvane
