// Creates an empty file (or empties one), for tests whose peer waits for a
// file to appear: the stand-in's wait-file step, a release signal.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace corvane::testing {

inline void touch(const std::filesystem::path& path) {
    std::ofstream out(path);
    EXPECT_TRUE(out.good()) << "cannot create " << path;
}

}  // namespace corvane::testing
