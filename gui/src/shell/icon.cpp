#include "icon.hpp"

#include <glib/gstdio.h>
#include <gtk/gtk.h>

#include "shell/icon_pngs.hpp"

namespace corvane::gui {
namespace {

// The tray host scales this one down to its panel's size.
constexpr int kTrayIconSize = 64;

GdkPixbuf* decode(const IconPng& png) {
    GInputStream* in =
        g_memory_input_stream_new_from_data(png.bytes.data(), static_cast<gssize>(png.bytes.size()), nullptr);
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_stream(in, nullptr, nullptr);
    g_object_unref(in);
    return pixbuf;
}

}  // namespace

void set_window_icon(GtkWidget* window) {
    GList* pixbufs = nullptr;
    for (const IconPng& png : icon_pngs())
        if (GdkPixbuf* pixbuf = decode(png)) pixbufs = g_list_append(pixbufs, pixbuf);
    if (pixbufs) gtk_window_set_icon_list(GTK_WINDOW(window), pixbufs);
    g_list_free_full(pixbufs, g_object_unref);
}

std::optional<std::string> tray_icon_folder() {
    const IconPng* tray = nullptr;
    for (const IconPng& png : icon_pngs())
        if (png.size == kTrayIconSize) tray = &png;
    if (!tray) return std::nullopt;
    gchar* dir = g_build_filename(g_get_user_runtime_dir(), "corvane-gui", "icons", nullptr);
    std::string folder = dir;
    g_free(dir);
    if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) return std::nullopt;
    // An earlier build left the icon here as an SVG, which a tray host would
    // take before the PNG.
    g_remove((folder + "/" + kIconName + ".svg").c_str());
    std::string file = folder + "/" + kIconName + ".png";
    if (!g_file_set_contents(file.c_str(), reinterpret_cast<const gchar*>(tray->bytes.data()),
                             static_cast<gssize>(tray->bytes.size()), nullptr))
        return std::nullopt;
    return folder;
}

}  // namespace corvane::gui
