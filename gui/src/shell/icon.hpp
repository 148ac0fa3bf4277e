// The program's icon: the front-end's favicon.svg, when the build has one.
#pragma once

#include <optional>
#include <string>

typedef struct _GtkWidget GtkWidget;

namespace corvane::gui {

// Sets the window's icon from the embedded favicon; nothing when there is none
// or it cannot be drawn.
void set_window_icon(GtkWidget* window);

// Writes the icon where a tray host can read it: the folder (an icon theme
// path) holding "corvane-gui.svg", or nothing.
std::optional<std::string> tray_icon_folder();

inline constexpr const char* kIconName = "corvane-gui";

}  // namespace corvane::gui
