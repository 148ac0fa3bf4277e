// The program's icon, drawn from the PNGs embedded in the program (never from
// the SVG, so that no SVG renderer is loaded for it).
#pragma once

#include <optional>
#include <string>

// NOLINTNEXTLINE(bugprone-reserved-identifier): GTK's own struct tag
typedef struct _GtkWidget GtkWidget;

namespace corvane::gui {

// Gives the window its icon at every embedded size, for the window manager
// to pick from; nothing when none can be decoded.
void set_window_icon(GtkWidget* window);

// Writes the icon where a tray host can read it: the folder (an icon theme
// path) holding "corvane-gui.png", or nothing.
std::optional<std::string> tray_icon_folder();

inline constexpr const char* kIconName = "corvane-gui";

}  // namespace corvane::gui
