// Native open and save dialogs. Each call blocks its caller (a worker thread)
// until the operator answers; the shell shows the dialog on the main thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace corvane::gui {

struct FileFilter {
    std::string name;                     // "Corvane config (TOML)"
    std::vector<std::string> extensions;  // "toml"; "*" matches every file
};

struct DialogRequest {
    std::string suggested_name;  // save dialog only
    std::vector<FileFilter> filters;
};

// What the operator chose: a local path, or a URL when the place is not local.
struct DialogChoice {
    std::string location;
    bool local = true;
};

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // Nothing when cancelled.
    virtual std::optional<DialogChoice> open_file(const DialogRequest& request) = 0;
    virtual std::optional<DialogChoice> save_file(const DialogRequest& request) = 0;
};

// The dialog facility's refusal of a place that is not a local file.
std::string not_local_error(const DialogChoice& choice);

}  // namespace corvane::gui
