/* The floor of the window benchmark: a bare GTK window with one WebKitGTK view
 * showing bench/ui/floor.html, fed the way the desktop window feeds its page: one
 * JavaScript call from the UI process per message, 20 spectra of 170 bins and 4
 * statuses a second. It runs until killed.
 *
 *   corvane-floor-window <floor.html URL with its query> */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static guint32 rng = 7;

static double noise(void) {
    rng = rng * 1103515245u + 12345u;
    return (double)(rng & 0x7fffffff) / 2147483648.0;
}

static void feed(WebKitWebView* view, const char* text) {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&b, "{sv}", "m", g_variant_new_string(text));
    webkit_web_view_call_async_javascript_function(view, "window.floor_feed && window.floor_feed(m);", -1,
                                                   g_variant_builder_end(&b), NULL, NULL, NULL, NULL, NULL);
}

static gboolean tick(gpointer data) {
    static unsigned pass = 0;
    WebKitWebView* view = WEBKIT_WEB_VIEW(data);
    GString* s = g_string_new("{\"type\":\"spectrum\",\"hz_per_bin\":23.4375,\"db\":[");
    for (int i = 0; i < 170; i++)
        g_string_append_printf(s, "%s%.1f", i ? "," : "", -64 + 6 * noise() + (i > 15 && i < 113 ? 25 : 0));
    g_string_append(s, "]}");
    feed(view, s->str);
    g_string_free(s, TRUE);
    if (++pass % 5 == 0) {
        char status[160];
        snprintf(status, sizeof status, "{\"type\":\"status\",\"t\":%u,\"level_db\":%.2f,\"state\":\"idle\"}", pass,
                 -38 + noise());
        feed(view, status);
    }
    return G_SOURCE_CONTINUE;
}

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    if (argc < 2) {
        fprintf(stderr, "usage: corvane-floor-window <floor.html URL>\n");
        return 2;
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
    gtk_widget_show_all(window);
    if (strstr(argv[1], "feed=host")) g_timeout_add(50, tick, view);
    gtk_main();
    return 0;
}
