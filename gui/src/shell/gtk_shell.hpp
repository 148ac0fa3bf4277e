// The desktop shell on GTK 3 + WebKitGTK 4.1 + Ayatana AppIndicator: one
// window "main" with the web view, the tray, the native dialogs, events and
// binary channels to the page. Everything GTK runs on the main thread; the
// AppHandle side may be called from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "corvane/gui/app_handle.hpp"
#include "corvane/gui/context.hpp"
#include "corvane/gui/dispatcher.hpp"
#include "corvane/gui/event_batch.hpp"

// The libraries' own struct tags, so that this header needs none of their headers.
// NOLINTBEGIN(bugprone-reserved-identifier)
typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _AppIndicator AppIndicator;
// NOLINTEND(bugprone-reserved-identifier)

namespace corvane::gui {

class GtkDialogs;

class GtkShell : public AppHandle, public std::enable_shared_from_this<GtkShell> {
public:
    GtkShell(ShellContext context, std::shared_ptr<App> app);
    ~GtkShell() override;

    // Main thread, after gtk_init: the window with its web view (not shown yet).
    void build_window();
    // The setup hook: tray, `App.tray`, CORVANE_GUI_SIZE. Before the window shows.
    void setup();
    void show_window_and_load();
    void set_dispatcher(std::shared_ptr<Dispatcher> dispatcher) { dispatcher_ = std::move(dispatcher); }
    // Runs the event loop until exit; answers the exit code asked for.
    int run_loop();

    // AppHandle
    void emit(std::string_view event, std::string payload_json) override;
    Dialogs& dialogs() override;
    Result<std::shared_ptr<BinaryChannel>> channel_from(const nlohmann::json& value) override;
    void request_exit(int code) override;

    // Main thread.
    void show_main_window();
    void hide_main_window();
    bool on_close_request();  // true: the close goes ahead
    void on_tray_connection(bool connected);
    void on_load_committed();
    void on_load_finished();
    void on_script_message(void* js_value, void* reply);
    bool shows_our_page() const;
    void send_frame(std::uint64_t generation, std::uint64_t id, const std::string& base64);

    const ShellContext& context() const { return context_; }
    std::uint64_t page_generation() const { return page_generation_.load(); }
    bool exiting() const { return exiting_.load(); }

private:
    void build_tray();
    // On the main loop: hands the page every event gathered since the last flush.
    void flush_events();

    ShellContext context_;
    std::shared_ptr<App> app_;
    std::shared_ptr<Dispatcher> dispatcher_;
    std::unique_ptr<GtkDialogs> dialogs_;
    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    AppIndicator* indicator_ = nullptr;
    std::atomic<std::uint64_t> page_generation_{0};
    std::atomic<bool> exiting_{false};
    EventBatch events_;
    std::atomic<bool> window_hidden_{false};  // closed to the tray: events wait longer
    std::atomic<int> exit_code_{0};
    bool loop_running_ = false;
    bool selftest_ = false;
    bool selftest_done_ = false;
};

}  // namespace corvane::gui
