// The shell's static context: the program's fixed settings and its checked
// page assets. Built once, on a thread with an 8 MiB stack, before the event
// loop starts.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "corvane/base/result.hpp"

namespace corvane::gui {

struct WindowSettings {
    std::string label = "main";
    std::string page = "index.html";
    std::string title = "Corvane";
    int width = 1280;  // logical pixels
    int height = 820;
    int min_width = 400;
    int min_height = 520;
};

struct ShellContext {
    std::string product_name = "Corvane";
    std::string main_binary = "corvane-gui";
    std::string version;
    WindowSettings window;
    std::string csp;  // the page security policy, sent with index.html
};

inline constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;

// The program's context, or why the embedded assets are unusable.
Result<ShellContext> build_context();

// Runs `builder` on a thread with an 8 MiB stack and waits for it. When the
// thread cannot start the program stops with "unable to create thread with
// 8MiB stack"; when the builder fails it writes one line to standard error
// and exits with code 101.
ShellContext build_context_on_big_stack(const std::function<Result<ShellContext>()>& builder);

}  // namespace corvane::gui
