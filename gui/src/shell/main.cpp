// corvane-gui: the desktop program's entry.
#include <string>
#include <utility>
#include <vector>

#include "corvane/gui/program_info.hpp"
#include "corvane/gui/run.hpp"
#include "corvane/malloc_arenas.hpp"
#include "corvane/signal_stack.hpp"

namespace {

[[noreturn]] void gui_main(const std::vector<std::string>& args) { corvane::gui::run(args); }

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // Answered before a display is opened, so that they work anywhere.
    if (auto asked = corvane::gui::gui_info_request(args))
        return corvane::gui::print_program_info(*asked, "corvane-gui");
    corvane::limit_malloc_arenas();  // before any thread starts
    corvane::ensure_signal_stack();  // the crash release runs even when this thread overflows
    gui_main(args);
}
