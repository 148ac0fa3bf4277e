#include "icon.hpp"

#include <gtk/gtk.h>

#include "corvane/web/ui_assets.hpp"

namespace corvane::gui {

void set_window_icon(GtkWidget* window) {
    auto svg = web::ui_asset_lookup("favicon.svg");
    if (!svg || svg->empty()) return;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    if (gdk_pixbuf_loader_write(loader, svg->data(), svg->size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
        if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_icon(GTK_WINDOW(window), pixbuf);
    } else {
        gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
}

std::optional<std::string> tray_icon_folder() {
    auto svg = web::ui_asset_lookup("favicon.svg");
    if (!svg || svg->empty()) return std::nullopt;
    gchar* dir = g_build_filename(g_get_user_runtime_dir(), "corvane-gui", "icons", nullptr);
    std::string folder = dir;
    g_free(dir);
    if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) return std::nullopt;
    std::string file = folder + "/" + kIconName + ".svg";
    if (!g_file_set_contents(file.c_str(), reinterpret_cast<const gchar*>(svg->data()),
                             static_cast<gssize>(svg->size()), nullptr))
        return std::nullopt;
    return folder;
}

}  // namespace corvane::gui
