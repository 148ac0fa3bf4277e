#include "corvane/gui/program_info.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "corvane/host/webapi_info.hpp"

namespace corvane::gui {
namespace {

using Asked = std::optional<InfoRequest>;

// corvane-gui looks at every argument (the others beginning with two hyphens
// stay ignored); corvane-cmd at its first only, the second being a command's
// JSON.
TEST(ProgramInfo, WhichArgumentsAskForHelpOrVersion) {
    constexpr Asked none = std::nullopt, help = InfoRequest::help, version = InfoRequest::version;
    struct Row {
        std::vector<std::string> args;
        Asked gui, cmd;
    };
    const Row rows[] = {
        {{}, none, none},
        {{"--help"}, help, help},
        {{"--version"}, version, version},
        {{"--version", "--help"}, version, version},  // the first one counts
        {{"--demo", "--help"}, help, none},
        {{"127.0.0.1:8320", "--version"}, version, none},
        {{"ui_hints", "--help"}, help, none},
        // Only the exact words: anything else is an option to ignore, an
        // address or a command's name, as before.
        {{"--helpme"}, none, none},
        {{"--help=all"}, none, none},
        {{"--HELP"}, none, none},
        {{"-h"}, none, none},
        {{"-v"}, none, none},
        {{"help"}, none, none},
        {{" --help"}, none, none},
    };
    for (const auto& r : rows) {
        std::string shown;
        for (const auto& a : r.args) shown += "[" + a + "]";
        EXPECT_EQ(gui_info_request(r.args), r.gui) << shown;
        EXPECT_EQ(cmd_info_request(r.args), r.cmd) << shown;
    }
}

TEST(ProgramInfo, VersionNamesTheBuildsVersionAndCommit) {
    auto info = host::webapi::app_info();
    for (const char* program : {"corvane-gui", "corvane-cmd"}) {
        EXPECT_EQ(program_info_text(InfoRequest::version, program),
                  std::string(program) + " (Corvane Modem) " + info["app_version"].get<std::string>() + "\ncommit " +
                      info["app_commit"].get<std::string>() + "\n");
    }
}

TEST(ProgramInfo, EachProgramHasItsOwnUsage) {
    for (const char* program : {"corvane-gui", "corvane-cmd"}) {
        std::string usage = program_info_text(InfoRequest::help, program);
        EXPECT_EQ(usage.rfind(std::string("Usage: ") + program + " ", 0), 0u) << usage;
        EXPECT_NE(usage.find(std::string(program) + "(1)"), std::string::npos) << usage;
        EXPECT_EQ(usage.back(), '\n');
    }
}

}  // namespace
}  // namespace corvane::gui
