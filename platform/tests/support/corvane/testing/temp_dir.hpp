// A private folder for one test: made fresh under GoogleTest's temporary
// folder with a name no other test or run shares, and removed with all it
// holds when the object goes, also after a failed assertion.
//
//     corvane::testing::TempDir dir("corvane-save");
//     ASSERT_TRUE(dir.ok()) << dir.error();
//     write_file_atomic((dir.path() / "a.toml").string(), ...);
//
// Tests make folders inside it read-only to provoke write failures; before
// removing, every folder in it gets its owner's permissions back so that such
// a folder still goes. Links are removed, never followed. The destructor
// never throws: what cannot be removed is left behind.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>  // mkdtemp

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "corvane/io_error.hpp"

namespace corvane::testing {

class TempDir {
public:
    // `prefix` starts the folder's name, so a left-over folder tells whose it was.
    explicit TempDir(const std::string& prefix = "corvane-test") {
        const std::string pattern = (std::filesystem::path(::testing::TempDir()) / (prefix + "-XXXXXX")).string();
        std::string name = pattern;  // mkdtemp fills in the X's, also when it fails
        if (::mkdtemp(name.data()) == nullptr) {
            int err = errno;
            error_ = "cannot make a temporary folder " + pattern + ": " + corvane::os_error_text(err);
            ADD_FAILURE() << error_;
            return;
        }
        path_ = name;
    }
    ~TempDir() {
        if (path_.empty()) return;
        give_owner_back(path_);
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    bool ok() const { return !path_.empty(); }
    const std::string& error() const { return error_; }
    const std::filesystem::path& path() const { return path_; }

private:
    // Only folders need it: removing a file takes write and search on its folder.
    static void give_owner_back(const std::filesystem::path& folder) noexcept {
        namespace fs = std::filesystem;
        std::error_code ec;
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::directory_iterator it(folder, ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            std::error_code kind_ec;
            if (it->symlink_status(kind_ec).type() == fs::file_type::directory) give_owner_back(it->path());
        }
    }

    std::filesystem::path path_;
    std::string error_;
};

}  // namespace corvane::testing
