/*
 * Answers --help and --version for both the window program and the command program. The two
 * request functions differ in which arguments they look at; what they find goes to
 * print_program_info, which gets its text from program_info_text and returns the process's exit
 * code.
 */
#include "corvane/gui/program_info.hpp"

#include <cerrno>
#include <cstdio>

#include <fmt/format.h>

#include "corvane/host/webapi_info.hpp"
#include "corvane/io_error.hpp"

namespace corvane::gui {
namespace {

// Matches whole arguments only, so --help=x is not a request.
std::optional<InfoRequest> as_request(std::string_view arg) {
    if (arg == "--help") return InfoRequest::help;
    if (arg == "--version") return InfoRequest::version;
    return std::nullopt;
}

constexpr std::string_view kGuiUsage =
    "Usage: corvane-gui [--demo] [--demo-fm=BANDWIDTH] [HOST:PORT]\n"
    "The desktop control panel of a sound-card radio modem.\n"
    "\n"
    "  HOST:PORT            the engine's status address (127.0.0.1:8320 when none is given)\n"
    "  --demo               start the built-in HF demo engine and use its address\n"
    "  --demo-fm=BANDWIDTH  start the FM demo engine instead: n, nbfm or narrow; w, wbfm or wide\n"
    "  --help               show this text and exit\n"
    "  --version            show the version and exit\n"
    "\n"
    "Other arguments beginning with two hyphens are ignored.\n"
    "CORVANE_GUI_SIZE=WIDTHxHEIGHT sets the window's size. The configuration is\n"
    "$XDG_CONFIG_HOME/corvane/corvane.toml (~/.config/corvane/corvane.toml).\n"
    "More in corvane-gui(1).\n";

constexpr std::string_view kCmdUsage =
    "Usage: corvane-cmd NAME [JSON]\n"
    "  or:  corvane-cmd < COMMANDS\n"
    "Runs the desktop program's commands without a window.\n"
    "\n"
    "With NAME, runs that command with the JSON object of arguments ({} when left\n"
    "out) and exits with 0 when it answered, 1 when it failed. Without, reads one\n"
    "command a line from standard input (NAME [JSON]) until its end.\n"
    "Standard output carries one JSON object a line: {\"reply\":N,\"ok\":VALUE} or\n"
    "{\"reply\":N,\"err\":\"TEXT\"} for the N-th command, {\"event\":\"NAME\",\"payload\":VALUE}\n"
    "for every event. Logs go to standard error.\n"
    "\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "More in corvane-cmd(1).\n";

}  // namespace

std::optional<InfoRequest> gui_info_request(const std::vector<std::string>& args) {
    for (const auto& a : args)
        if (auto asked = as_request(a)) return asked;
    return std::nullopt;
}

// Only the first argument counts, since what follows a command's name belongs to that command.
std::optional<InfoRequest> cmd_info_request(const std::vector<std::string>& args) {
    if (args.empty()) return std::nullopt;
    return as_request(args.front());
}

// Any program name other than "corvane-cmd" gets the window program's usage; the version text
// prints the name as passed.
std::string program_info_text(InfoRequest asked, std::string_view program) {
    if (asked == InfoRequest::help) return std::string(program == "corvane-cmd" ? kCmdUsage : kGuiUsage);
    auto info = host::webapi::app_info();
    return fmt::format("{} (Corvane Modem) {}\ncommit {}\n", program, info["app_version"].get<std::string>(),
                       info["app_commit"].get<std::string>());
}

int print_program_info(InfoRequest asked, std::string_view program) {
    std::string text = program_info_text(asked, program);
    // Cleared so that the message below can't report an error left over from an earlier call.
    errno = 0;
    bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    // The flush comes first in the condition so that it runs even after a short write. It is also
    // where a full disk usually shows: fwrite may only fill the buffer and report success, then
    // fflush fails and the result is 1.
    written = std::fflush(stdout) == 0 && written;
    if (written) return 0;
    std::string line = fmt::format("{}: writing to standard output: {}\n", program, os_error_text(errno));
    std::fputs(line.c_str(), stderr);
    return 1;
}

}  // namespace corvane::gui
