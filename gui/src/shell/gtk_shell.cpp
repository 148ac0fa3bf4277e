/*
 * Runs the main window and its web view, and carries traffic between the page and the program.
 * Page calls arrive as JSON text, go to the dispatcher and are answered later on the main loop;
 * events are batched and binary frames sent one by one, both as script calls into the page. Worker
 * threads reach GTK only through posted tasks, which hold the shell weakly and check its state
 * again when they run. The shell must be owned by a shared_ptr, and build_window has to come
 * before show_window_and_load.
 */
#include "gtk_shell.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "app_scheme.hpp"
#include "bridge_script.hpp"
#include "corvane/base/json_text.hpp"
#include "corvane/gui/command_line.hpp"
#include "corvane/gui/commands.hpp"
#include "corvane/log/log.hpp"
#include "corvane/web/client_json.hpp"
#include "gtk_dialogs.hpp"
#include "icon.hpp"
#include "main_thread.hpp"
#include "selftest_script.hpp"

namespace corvane::gui {
namespace {

constexpr const char* kTarget = "corvane::gui";
// Has to equal the detail after "::" in the script message signal that build_window connects, or
// page calls reach no handler.
constexpr const char* kHandlerName = "corvane";

bool is_app_uri(const char* uri) { return uri && std::string_view(uri).starts_with(kAppOrigin); }

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self) {
    // TRUE keeps the window: it was hidden to the tray instead.
    return static_cast<GtkShell*>(self)->on_close_request() ? FALSE : TRUE;
}

void on_destroy(GtkWidget*, gpointer self) { static_cast<GtkShell*>(self)->request_exit(0); }

// TRUE tells WebKit that the decision was made here; FALSE leaves the other kinds, such as
// responses, to its default handling.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
            WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
            WebKitURIRequest* request = webkit_navigation_action_get_request(action);
            const char* uri = webkit_uri_request_get_uri(request);
            if (is_app_uri(uri)) {
                webkit_policy_decision_use(decision);
            } else {
                CV_WARN(kTarget, "refused a navigation to {}", uri ? uri : "(none)");
                webkit_policy_decision_ignore(decision);
            }
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: webkit_policy_decision_ignore(decision); return TRUE;
        default: return FALSE;
    }
}

// Null means no view is made for a page that asks for a new window.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    auto* shell = static_cast<GtkShell*>(self);
    if (event == WEBKIT_LOAD_COMMITTED) shell->on_load_committed();
    if (event == WEBKIT_LOAD_FINISHED) shell->on_load_finished();
}

gboolean on_message_with_reply(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer self) {
    static_cast<GtkShell*>(self)->on_script_message(value, reply);
    // TRUE claims the message even though its answer may come later, from on_script_message's
    // callback.
    return TRUE;
}

// Answers a page call with the {ok, value} / {ok, error} envelope the bridge
// expects, as JSON text: the bridge parses it, so the keys reach the page in
// the order the answer has them (records in declared order, maps sorted), as
// event payloads do. An object built here by the web view had them in any order.
void answer_page(WebKitScriptMessageReply* reply, JSCContext* ctx, bool ok, const std::string& text) {
    std::string envelope;
    if (ok) {
        // The text goes in unquoted, so a successful answer must already be JSON: "[1,2]" gives
        // {"ok":true,"value":[1,2]}. An error is plain text and is encoded below.
        envelope = "{\"ok\":true,\"value\":" + text + "}";
    } else {
        envelope = "{\"ok\":false,\"error\":" + json_text(nlohmann::json(text)) + "}";
    }
    JSCValue* v = jsc_value_new_string(ctx, envelope.c_str());
    webkit_script_message_reply_return_value(reply, v);
    g_object_unref(v);
}

// A channel for worker threads, tied to the page that was loaded when it was made. It holds the
// shell weakly, so a worker that keeps its channel does not keep the shell alive.
class PageChannel : public BinaryChannel {
public:
    PageChannel(std::weak_ptr<GtkShell> shell, std::uint64_t generation, std::uint64_t id)
        : shell_(std::move(shell)), generation_(generation), id_(id) {}

    bool send(std::span<const std::uint8_t> bytes) override {
        auto shell = shell_.lock();
        // An early refusal lets the sender stop and saves the encoding. It cannot settle the
        // matter, since the page may change before the posted task runs; send_frame therefore
        // tests the generation again.
        if (!shell || shell->exiting() || shell->page_generation() != generation_) return false;
        // The script call takes text rather than raw bytes. Base64 makes 4 characters of each 3
        // bytes, so 3000 bytes travel as 4000 characters.
        gchar* b64 = g_base64_encode(bytes.data(), bytes.size());
        std::string text = b64;
        g_free(b64);
        std::weak_ptr<GtkShell> weak = shell;
        auto gen = generation_;
        auto id = id_;
        post_to_main([weak, gen, id, text = std::move(text)]() mutable {
            if (auto s = weak.lock()) s->send_frame(gen, id, text);
        });
        // True means queued for the main loop, not received by the page.
        return true;
    }

private:
    std::weak_ptr<GtkShell> shell_;
    std::uint64_t generation_;
    std::uint64_t id_;
};

// Runs body as a function in the page's own script world, where window.__CORVANE__ is visible,
// with the entries of args as its named parameters. No callback is given, so a script error or a
// result is not reported back. The call takes over the floating args.
void call_in_page(WebKitWebView* view, const char* body, GVariant* args) {
    webkit_web_view_call_async_javascript_function(view, body, -1, args, nullptr, kAppOrigin, nullptr, nullptr,
                                                   nullptr);
}

}  // namespace

GtkShell::GtkShell(ShellContext context, std::shared_ptr<App> app)
    : context_(std::move(context)), app_(std::move(app)), dialogs_(std::make_unique<GtkDialogs>(this)) {
    selftest_ = selftest_enabled();
}

// Defined here because the header only declares GtkDialogs, and unique_ptr needs the complete type
// to delete it.
GtkShell::~GtkShell() = default;

Dialogs& GtkShell::dialogs() { return *dialogs_; }

void GtkShell::build_window() {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), context_.window.title.c_str());
    gtk_window_set_role(GTK_WINDOW(window_), context_.window.label.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), context_.window.width, context_.window.height);
    GdkGeometry geometry{};
    geometry.min_width = context_.window.min_width;
    geometry.min_height = context_.window.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &geometry, GDK_HINT_MIN_SIZE);
    // The signals carry a raw pointer to the shell, so it has to outlive the window and the view.
    g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);

    // Persistent storage for the page's preferences (local storage).
    gchar* data_dir = g_build_filename(g_get_user_data_dir(), "corvane-gui", nullptr);
    gchar* cache_dir = g_build_filename(g_get_user_cache_dir(), "corvane-gui", nullptr);
    WebKitWebsiteDataManager* data =
        webkit_website_data_manager_new("base-data-directory", data_dir, "base-cache-directory", cache_dir, nullptr);
    g_free(data_dir);
    g_free(cache_dir);
    WebKitWebContext* web_context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    // The scheme belongs to the context, so it must be in place before the view loads its first
    // page.
    register_app_scheme(web_context, context_.csp);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // Keeps the bridge out of any page that is not served from the app scheme.
    const char* allow[] = {"corvane://app/*", nullptr};
    // Without the bridge the page still shows, and says it is not inside the app.
    if (auto bridge = bridge_script()) {
        WebKitUserScript* script = webkit_user_script_new(bridge->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
        webkit_user_content_manager_add_script(content, script);
        webkit_user_script_unref(script);
    } else {
        CV_ERROR(kTarget, "{}", bridge.error());
    }
    // Connected before the handler is registered, so that no message can arrive without a
    // receiver.
    g_signal_connect(content, "script-message-with-reply-received::corvane", G_CALLBACK(on_message_with_reply), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandlerName, nullptr);

    // Context and content manager can be set only at construction, hence g_object_new with
    // properties. The view keeps its own references, and the two held here are released below.
    view_ = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager", content, nullptr));
    g_object_unref(content);
    g_object_unref(web_context);
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    set_window_icon(window_);
    set_dialog_parent(window_);
}

void GtkShell::setup() {
    build_tray();
    // App.tray follows the tray host (connection-changed); it starts false.
    if (window_) {
        const char* size = std::getenv("CORVANE_GUI_SIZE");
        if (size) {
            // Text that does not parse leaves the default size. "1280.4x719.6" gives 1280 by 720
            // after rounding.
            if (auto wh = parse_gui_size(size)) {
                gtk_window_resize(GTK_WINDOW(window_), static_cast<int>(std::lround(wh->first)),
                                  static_cast<int>(std::lround(wh->second)));
            }
        }
    }
}

void GtkShell::show_window_and_load() {
    gtk_widget_show_all(window_);
    std::string page = std::string(kAppOrigin) + context_.window.page;
    webkit_web_view_load_uri(view_, page.c_str());
}

int GtkShell::run_loop() {
    loop_running_ = true;
    // An exit asked for before the loop starts must skip it. One that comes just after this test
    // still works, because its posted quit runs once the loop turns.
    if (!exiting_.load()) gtk_main();
    loop_running_ = false;
    // Also covers a loop that ended without request_exit: from here on emit and the channels
    // refuse new work.
    exiting_.store(true);
    return exit_code_.load();
}

void GtkShell::request_exit(int code) {
    // The first request decides the code: after request_exit(3), the request_exit(0) from the
    // window's destroy signal changes nothing.
    if (exiting_.exchange(true)) return;
    exit_code_.store(code);
    CV_INFO(kTarget, "exit requested (code {})", code);
    // Posted because the caller may be on another thread, and gtk_main_quit acts on the running
    // loop of the main one.
    post_to_main([] { gtk_main_quit(); });
}

// What comes within one frame of the first event is handed to the page in one
// call: each call costs the UI and the web process a round of work whatever it
// carries, and the status link alone brings two dozen messages a second. A page
// closed to the tray draws nothing: a quarter second of its events is one call.
constexpr guint kEventBatchMs = 16;
constexpr guint kHiddenEventBatchMs = 250;

void GtkShell::emit(std::string_view event, std::string payload_json) {
    if (exiting_.load()) return;
    // Only the push that opens a batch sets a timer: ten events within 16 ms make one flush. The
    // delay is chosen at that moment, so a batch begun while the window is hidden keeps its 250 ms
    // even if the window is shown meanwhile.
    if (!events_.push(std::string(event), std::move(payload_json))) return;
    std::weak_ptr<GtkShell> weak = weak_from_this();
    post_to_main_after(window_hidden_.load() ? kHiddenEventBatchMs : kEventBatchMs, [weak] {
        if (auto self = weak.lock()) self->flush_events();
    });
}

void GtkShell::flush_events() {
    // Taken before the page is checked. Returning earlier would leave the batch marked as
    // scheduled, and no later push would start a timer again. Events taken while another page or
    // none is shown are discarded.
    EventBatch::Taken taken = events_.take();
    if (taken.dropped > 0) CV_WARN(kTarget, "the page fell behind: dropped its {} oldest events", taken.dropped);
    if (taken.names.empty() || !view_ || exiting() || !shows_our_page()) return;
    // Records "<name>\x1f<payload>" joined by "\x1e": JSON text never holds
    // either bare, so the page parses each payload on its own.
    std::string batch;
    // Events "a" with 1 and "b" with {} become a, \x1f, 1, \x1e, b, \x1f, {}: a separator stands
    // between records, none after the last.
    for (size_t i = 0; i < taken.names.size(); ++i) {
        if (i > 0) batch += '\x1e';
        batch += taken.names[i];
        batch += '\x1f';
        batch += taken.payloads[i];
    }
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
    // Passed as an argument rather than pasted into the script source, so quotes or backslashes in
    // a payload need no escaping.
    g_variant_builder_add(&b, "{sv}", "batch", g_variant_new_string(batch.c_str()));
    call_in_page(view_, "window.__CORVANE__ && window.__CORVANE__.__emit_all(batch);", g_variant_builder_end(&b));
}

void GtkShell::send_frame(std::uint64_t generation, std::uint64_t id, const std::string& base64) {
    // The generation was noted when the channel was made. A frame queued before a reload is
    // dropped here, so it cannot reach a channel of the new page that has the same id.
    if (!view_ || exiting() || generation != page_generation() || !shows_our_page()) return;
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
    // Script numbers are doubles, which hold ids exactly up to 2^53.
    g_variant_builder_add(&b, "{sv}", "id", g_variant_new_double(static_cast<double>(id)));
    g_variant_builder_add(&b, "{sv}", "data", g_variant_new_string(base64.c_str()));
    call_in_page(view_, "window.__CORVANE__ && window.__CORVANE__.__frame(id, data);", g_variant_builder_end(&b));
}

Result<std::shared_ptr<BinaryChannel>> GtkShell::channel_from(const nlohmann::json& value) {
    constexpr const char* kWant = "expected a binary channel of this page ({\"__corvaneChannel\": id})";
    if (!value.is_object() || value.size() != 1) return fail(kWant);
    auto it = value.find("__corvaneChannel");
    // {"__corvaneChannel": 7} passes; 0, -1, 7.0, "7" or a second key beside it fails.
    if (it == value.end() || !it->is_number_unsigned() || it->get<std::uint64_t>() == 0) return fail(kWant);
    // The generation is read now, so the channel belongs to the page on show at this moment and
    // goes dead with it.
    return std::shared_ptr<BinaryChannel>(
        std::make_shared<PageChannel>(weak_from_this(), page_generation(), it->get<std::uint64_t>()));
}

bool GtkShell::shows_our_page() const { return view_ && is_app_uri(webkit_web_view_get_uri(view_)); }

// Makes the channels of the previous page stale: one created at generation 1 refuses to send once
// a reload has brought the count to 2.
void GtkShell::on_load_committed() { page_generation_.fetch_add(1); }

void GtkShell::on_load_finished() {
    if (!selftest_ || selftest_done_ || !shows_our_page()) return;
    // Set before the script starts, so a reload does not run the self-test a second time.
    selftest_done_ = true;
    // The script finishes later on the main loop. The callback captures nothing, as a C function
    // pointer requires, and works from the source view alone.
    webkit_web_view_call_async_javascript_function(
        view_, kSelfTestScript, -1, nullptr, nullptr, kAppOrigin, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer) {
            GError* error = nullptr;
            JSCValue* v =
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
            // A null value means that the script threw or could not run, and error then tells why.
            if (!v) {
                std::printf("selftest-error: %s\n", error ? error->message : "no result");
                if (error) g_error_free(error);
            } else {
                gchar* s = jsc_value_to_string(v);
                std::printf("selftest: %s\n", s);
                g_free(s);
                g_object_unref(v);
            }
            // Output to a pipe is buffered, so the line is pushed out at once for whoever reads
            // it.
            std::fflush(stdout);
        },
        nullptr);
}

// Checks a page call step by step, then passes it to the dispatcher. A refused call is answered at
// once with an error, so the page is not left waiting for a reply.
void GtkShell::on_script_message(void* js_value, void* reply_ptr) {
    auto* value = static_cast<JSCValue*>(js_value);
    auto* reply = static_cast<WebKitScriptMessageReply*>(reply_ptr);
    JSCContext* ctx = jsc_value_get_context(value);
    if (!shows_our_page() || exiting()) {
        answer_page(reply, ctx, false, "commands are taken only from the program's own page");
        return;
    }
    if (!jsc_value_is_string(value)) {
        answer_page(reply, ctx, false, "a command call must be the JSON text of {cmd, args}");
        return;
    }
    gchar* raw = jsc_value_to_string(value);
    // Bounded as corvane-cmd and the web layer bound it: the arguments are
    // copied into the call and written back by recursion.
    auto parsed = web::parse_bounded_json(raw);
    g_free(raw);
    // Excessive depth gets its own message. Other parse errors become a null value, which the
    // shape test below refuses with the general one.
    if (!parsed.ok() && parsed.error() == web::kJsonTooDeep) {
        answer_page(reply, ctx, false, fmt::format("the command's arguments are {}", web::kJsonTooDeep));
        return;
    }
    nlohmann::json message = parsed.ok() ? std::move(parsed).value() : nlohmann::json();
    if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string()) {
        answer_page(reply, ctx, false, "a command call must be the JSON text of {cmd, args}");
        return;
    }
    Call call;
    call.name = message["cmd"].get<std::string>();
    // An array under "bytes" wins over "args"; with neither, the payload stays as Call made it.
    if (auto b = message.find("bytes"); b != message.end() && b->is_array()) {
        std::vector<std::uint8_t> bytes;
        // An element that is not an unsigned number becomes 0 rather than being skipped, so later
        // bytes keep their positions: [1, "x", 3] gives 1, 0, 3.
        for (const auto& e : *b) bytes.push_back(e.is_number_unsigned() ? e.get<std::uint8_t>() : 0);
        call.payload = std::move(bytes);
    } else if (auto a = message.find("args"); a != message.end()) {
        call.payload = *a;
    }
    // The answer may come from a worker thread: hand it back to the main loop.
    webkit_script_message_reply_ref(reply);
    // Both objects must outlast this handler, because the answer comes after it returns. The
    // posted task below gives these references back.
    g_object_ref(ctx);
    struct Pending {
        WebKitScriptMessageReply* reply;
        JSCContext* ctx;
    };
    auto pending = std::make_shared<Pending>(Pending{reply, ctx});
    // Each run releases both references, so this callback may run only once for a call.
    call.reply = std::make_shared<Reply>([pending](bool ok, std::string text) {
        post_to_main([pending, ok, text = std::move(text)] {
            answer_page(pending->reply, pending->ctx, ok, text);
            webkit_script_message_reply_unref(pending->reply);
            g_object_unref(pending->ctx);
        });
    });
    // Until set_dispatcher has been called there is nobody to take the command, yet the page still
    // gets an answer.
    if (dispatcher_) dispatcher_->handle(std::move(call));
    else call.reply->reject("the program is still starting");
}

void GtkShell::show_main_window() {
    if (!window_) return;
    gtk_window_deiconify(GTK_WINDOW(window_));
    gtk_widget_show(window_);
    gtk_window_present(GTK_WINDOW(window_));
    // Batches begun from now on use the short delay again.
    window_hidden_.store(false);
}

void GtkShell::hide_main_window() {
    if (!window_) return;
    gtk_widget_hide(window_);
    window_hidden_.store(true);
}

bool GtkShell::on_close_request() {
    // Hiding needs the tray to be present as well as the setting: without a tray icon, the
    // operator would have no way to bring the window back. In that case the close goes ahead, and
    // the destroy signal then asks for the exit.
    if (app_->close_to_tray.load() && app_->tray.load()) {
        hide_main_window();
        return false;
    }
    return true;
}

}  // namespace corvane::gui
