// What the two programs answer to --help and --version: GNU's conventions, the
// text on standard output and exit code 0, before anything else starts (no
// display is opened, no demo engine, no thread).
//
//   if (auto asked = gui_info_request(args)) return print_program_info(*asked, "corvane-gui");
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::gui {

enum class InfoRequest { help, version };

// corvane-gui: the first argument that is exactly "--help" or "--version";
// any other argument beginning with two hyphens stays ignored, as before.
std::optional<InfoRequest> gui_info_request(const std::vector<std::string>& args);

// corvane-cmd: its first argument only, where a command's name stands (no
// command's name begins with two hyphens); the second is that command's JSON.
std::optional<InfoRequest> cmd_info_request(const std::vector<std::string>& args);

// The text for `program` ("corvane-gui" or "corvane-cmd"): its usage, or its
// version line "corvane-gui (Corvane Modem) 0.1.0" and the build's commit.
std::string program_info_text(InfoRequest asked, std::string_view program);

// Writes that text to standard output and gives the exit code: 0, or 1 with a
// line on standard error when standard output refused it (a full disk, a
// closed pipe).
int print_program_info(InfoRequest asked, std::string_view program);

}  // namespace corvane::gui
