#include "corvane/exe_lookup.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "corvane/testing/temp_dir.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;

class ExeLookup : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.ok());
        for (auto sub : {"conf", "beside", "p1", "p2", "noexec"}) fs::create_directories(dir / sub);
        exe(dir / "conf/my-engine");
        exe(dir / "beside/corvane");
        exe(dir / "p2/corvane");
        std::ofstream(dir / "noexec/corvane") << "x";  // downloaded, no execute bit
        fs::create_directories(dir / "p1/corvane");    // a folder of that name
        fs::create_symlink(dir / "conf/my-engine", dir / "conf/link");
    }
    static void exe(const fs::path& p) {
        std::ofstream(p) << "#!/bin/sh\n";
        fs::permissions(p, fs::perms::owner_all);
    }
    std::string s(const char* rel) const { return (dir / rel).string(); }
    corvane::testing::TempDir tmp{"corvane-lookup"};
    const fs::path dir = tmp.path();
};

TEST_F(ExeLookup, Table) {
    struct Case {
        std::string configured;
        std::optional<std::string> program_dir;
        std::optional<std::string> path;
        std::optional<std::string> want;
    } cases[] = {
        // The configured file wins, trimmed, links followed.
        {"  " + s("conf/my-engine") + "\t", s("beside"), s("p2"), s("conf/my-engine")},
        {s("conf/link"), std::nullopt, std::nullopt, s("conf/link")},
        // A configured file needs no execute bit: the start reports why it cannot run.
        {s("noexec/corvane"), s("beside"), std::nullopt, s("noexec/corvane")},
        // A configured path that does not exist, or a folder: beside the program.
        {s("conf/missing"), s("beside"), s("p2"), s("beside/corvane")},
        {s("conf"), s("beside"), s("p2"), s("beside/corvane")},
        // Then PATH in order, skipping a folder named like the file.
        {"", s("conf"), s("p1") + ":" + s("p2"), s("p2/corvane")},
        // Empty and relative entries never mean the working folder; no execute bit, no pick.
        {"", std::nullopt, "::.:p2:" + s("noexec"), std::nullopt},
        {"", std::nullopt, std::nullopt, std::nullopt},
        {"   ", s("noexec"), s("noexec"), std::nullopt},
    };
    for (const auto& c : cases) {
        LookupPlaces places{c.program_dir, c.path};
        EXPECT_EQ(resolve_binary(c.configured, "corvane", places), c.want) << "configured " << c.configured;
    }
}

}  // namespace
}  // namespace corvane
