// corvane-gui: the desktop program's entry.
#include <string>
#include <vector>

#include "corvane/gui/run.hpp"
#include "corvane/malloc_arenas.hpp"
#include "corvane/signal_stack.hpp"

namespace {

[[noreturn]] void gui_main(std::vector<std::string> args) { corvane::gui::run(args); }

}  // namespace

int main(int argc, char** argv) {
    corvane::limit_malloc_arenas();  // before any thread starts
    corvane::ensure_signal_stack();  // the crash release runs even when this thread overflows
    gui_main(std::vector<std::string>(argv + 1, argv + argc));
}
