// Native open and save dialogs (GtkFileChooserNative): shown on the main
// thread, waited for on the caller's worker thread.
#pragma once

#include "corvane/gui/dialogs.hpp"

namespace corvane::gui {

class GtkShell;

class GtkDialogs : public Dialogs {
public:
    explicit GtkDialogs(GtkShell* shell) : shell_(shell) {}
    std::optional<DialogChoice> open_file(const DialogRequest& request) override;
    std::optional<DialogChoice> save_file(const DialogRequest& request) override;

private:
    std::optional<DialogChoice> show(bool save, const DialogRequest& request);
    GtkShell* shell_;
};

// The main window as a dialog parent (set by the shell once it exists).
void set_dialog_parent(void* gtk_window);

}  // namespace corvane::gui
