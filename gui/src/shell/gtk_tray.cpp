// The tray icon: "Show Corvane", "Hide", "Quit". AppIndicator hosts open the
// menu on a click and have no left-click event of their own; the middle click
// (secondary activate) shows the window.
#include <gtk/gtk.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <libayatana-appindicator/app-indicator.h>
#pragma GCC diagnostic pop

#include "corvane/log/log.hpp"
#include "gtk_shell.hpp"
#include "icon.hpp"

#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace corvane::gui {
namespace {

struct MenuEntry {
    const char* id;
    const char* label;
};
constexpr MenuEntry kEntries[] = {{"show", "Show Corvane"}, {"hide", "Hide"}, {"quit", "Quit"}};

// One handler serves the three entries and tells them apart by the id attached to the item. That
// id must be set before the item can be activated, because a string_view can't be built from a
// null pointer. An id without a branch does nothing.
void on_menu_item(GtkMenuItem* item, gpointer self) {
    auto* shell = static_cast<GtkShell*>(self);
    std::string_view id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "corvane-id"));
    if (id == "show") shell->show_main_window();
    else if (id == "hide") shell->hide_main_window();
    else if (id == "quit") shell->request_exit(0);
}

void on_connection_changed(AppIndicator*, gboolean connected, gpointer self) {
    static_cast<GtkShell*>(self)->on_tray_connection(connected);
}

}  // namespace

void GtkShell::build_tray() {
    auto folder = tray_icon_folder();
    // The folder is looked up first because both the icon name and the theme path depend on it.
    // Without one the indicator and its menu are still built.
    indicator_ = app_indicator_new("corvane-gui", folder ? kIconName : "", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (!indicator_) return;
    if (folder) app_indicator_set_icon_theme_path(indicator_, folder->c_str());
    app_indicator_set_title(indicator_, "Corvane");
    GtkWidget* menu = gtk_menu_new();
    GtkWidget* show_item = nullptr;
    for (const auto& e : kEntries) {
        GtkWidget* item = gtk_menu_item_new_with_label(e.label);
        // GObject keeps this pointer without copying or freeing it, which works because the ids
        // are string literals that live as long as the program.
        g_object_set_data(G_OBJECT(item), "corvane-id", const_cast<char*>(e.id));
        g_signal_connect(item, "activate", G_CALLBACK(on_menu_item), this);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
        if (std::string_view(e.id) == "show") show_item = item;
    }
    // GTK 3 creates menu items hidden, so without this the menu would open with nothing in it.
    gtk_widget_show_all(menu);
    app_indicator_set_menu(indicator_, GTK_MENU(menu));
    // A middle click activates this item, so it takes the same path through on_menu_item as
    // choosing the entry.
    app_indicator_set_secondary_activate_target(indicator_, show_item);
    g_signal_connect(indicator_, "connection-changed", G_CALLBACK(on_connection_changed), this);
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
}

// The exchange yields the previous state, so a repeated report is neither logged nor acted on.
// Only a change from connected to disconnected can bring a hidden window back; a host that was
// never there leaves it hidden.
void GtkShell::on_tray_connection(bool connected) {
    bool was = app_->tray.exchange(connected);
    if (was != connected) CV_INFO("corvane::gui", "tray host {}", connected ? "shows the icon" : "gone");
    // With the tray gone a hidden window would have no way back.
    if (was && !connected && window_ && !gtk_widget_get_visible(window_)) show_main_window();
}

}  // namespace corvane::gui
