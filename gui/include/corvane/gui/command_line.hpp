// The program's command line and the CORVANE_GUI_SIZE variable, read as pure
// functions so that every rule can be tested without a window.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::gui {

inline constexpr std::string_view kDefaultEngineAddr = "127.0.0.1:8320";

struct CommandLine {
    bool demo = false;                   // "--demo" anywhere
    std::optional<std::string> demo_fm;  // text after the first "--demo-fm=" (may be invalid)
    std::string addr;                    // first argument not beginning with "--"
};

// `args` are the arguments after the program name.
CommandLine parse_command_line(const std::vector<std::string>& args);

// "1024x700" -> (1024, 700) logical pixels; split at the first lower-case "x",
// both sides plain decimal numbers with nothing trimmed. Nothing for anything
// else, including sizes that are not finite and positive.
std::optional<std::pair<double, double>> parse_gui_size(std::string_view value);

}  // namespace corvane::gui
