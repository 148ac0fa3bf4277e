/*
 * Gets a file choice from the operator through a native chooser and hands it to the calling
 * thread. A worker's call posts the dialog to the main thread, then polls a future until the
 * response handler fills it or the shell starts to exit. The Pending record is shared, so the
 * handler still finds a live promise after the waiter has left.
 */
#include "gtk_dialogs.hpp"

#include <gtk/gtk.h>

#include <chrono>
#include <future>
#include <memory>

#include "gtk_shell.hpp"
#include "main_thread.hpp"

namespace corvane::gui {
namespace {

GtkWindow* g_parent = nullptr;

struct Pending {
    std::promise<std::optional<DialogChoice>> done;
    GtkFileChooserNative* dialog = nullptr;
};

// A place without a local path gives no filename; its URI is taken then, and the flag is false.
// The chooser hands over ownership of both strings, so they are freed here.
std::optional<DialogChoice> choice_of(GtkFileChooser* chooser) {
    gchar* file = gtk_file_chooser_get_filename(chooser);
    if (file) {
        DialogChoice c{file, true};
        g_free(file);
        return c;
    }
    gchar* uri = gtk_file_chooser_get_uri(chooser);
    if (!uri) return std::nullopt;
    DialogChoice c{uri, false};
    g_free(uri);
    return c;
}

GtkFileChooserNative* make_dialog(bool save, const DialogRequest& request) {
    GtkFileChooserNative* d = gtk_file_chooser_native_new(
        nullptr, g_parent, save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    auto* chooser = GTK_FILE_CHOOSER(d);
    gtk_file_chooser_set_local_only(chooser, FALSE);
    if (save) {
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        if (!request.suggested_name.empty()) gtk_file_chooser_set_current_name(chooser, request.suggested_name.c_str());
    }
    for (const auto& f : request.filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, f.name.c_str());
        for (const auto& ext : f.extensions) {
            // "wav" becomes "*.wav". A bare "*" stays as it is, since "*.*" would miss names
            // without a dot.
            std::string pattern = ext == "*" ? "*" : "*." + ext;
            gtk_file_filter_add_pattern(filter, pattern.c_str());
        }
        gtk_file_chooser_add_filter(chooser, filter);
    }
    return d;
}

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    auto* pending = static_cast<std::shared_ptr<Pending>*>(data);
    std::optional<DialogChoice> result;
    if (response == GTK_RESPONSE_ACCEPT) result = choice_of(GTK_FILE_CHOOSER(dialog));
    (*pending)->done.set_value(std::move(result));
    // Drops the reference make_dialog returned; the delete gives up only this handler's share of
    // Pending.
    g_object_unref(dialog);
    delete pending;
}

}  // namespace

void set_dialog_parent(void* gtk_window) { g_parent = static_cast<GtkWindow*>(gtk_window); }

std::optional<DialogChoice> GtkDialogs::open_file(const DialogRequest& request) { return show(false, request); }
std::optional<DialogChoice> GtkDialogs::save_file(const DialogRequest& request) { return show(true, request); }

std::optional<DialogChoice> GtkDialogs::show(bool save, const DialogRequest& request) {
    // Waiting on the future here would block the very loop that has to show the dialog and deliver
    // its response.
    if (g_main_context_is_owner(g_main_context_default())) {
        // On the main thread itself: a modal run (no command does this today).
        GtkFileChooserNative* d = make_dialog(save, request);
        std::optional<DialogChoice> result;
        if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(d)) == GTK_RESPONSE_ACCEPT) result = choice_of(GTK_FILE_CHOOSER(d));
        g_object_unref(d);
        return result;
    }
    auto pending = std::make_shared<Pending>();
    auto answer = pending->done.get_future();
    post_to_main([pending, save, request] {
        GtkFileChooserNative* d = make_dialog(save, request);
        // A signal carries only a plain pointer, so a heap-held shared_ptr keeps Pending alive
        // until on_response deletes it.
        g_signal_connect(d, "response", G_CALLBACK(on_response), new std::shared_ptr<Pending>(pending));
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(d));
    });
    // The operator may take as long as they like; the wait ends at exit.
    while (answer.wait_for(std::chrono::milliseconds(250)) != std::future_status::ready) {
        if (shell_->exiting()) return std::nullopt;
    }
    return answer.get();
}

}  // namespace corvane::gui
