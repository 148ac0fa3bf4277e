// A stand-in tray host for the window test: it owns
// org.kde.StatusNotifierWatcher on a session bus, records the item that
// registers, and clicks the item's menu entries through its exported dbusmenu,
// as a panel does.
#pragma once

#include <gio/gio.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace corvane::gui::testing {

// Two threads share this object. The loop thread owns the name and answers calls made to the
// watcher; the test thread calls start(), click() and stop(). A registration stores the item's
// address under `mu_`, and click() later reads it to reach the item. Call start() first, and
// click() only after it returned true, since click() uses `conn_` unchecked.
class FakeTrayHost {
public:
    // Each call to the item waits up to `call_timeout` for its reply.
    explicit FakeTrayHost(std::string bus_address, std::chrono::milliseconds call_timeout = std::chrono::seconds(10))
        : address_(std::move(bus_address)), call_timeout_ms_(static_cast<gint>(call_timeout.count())) {}
    // The thread must be joined before its std::thread is destroyed, and the handlers hold a bare
    // pointer to this object, so stop() has to come first.
    ~FakeTrayHost() { stop(); }

    // Connects and takes the watcher's name; false when that fails.
    bool start() {
        context_ = g_main_context_new();
        loop_ = g_main_loop_new(context_, FALSE);
        std::atomic<int> ready{0};
        thread_ = std::thread([this, &ready] {
            // GDBus delivers callbacks to the context that is the thread's default when a name or
            // object is registered, so this push comes before both.
            g_main_context_push_thread_default(context_);
            GError* err = nullptr;
            conn_ = g_dbus_connection_new_for_address_sync(
                address_.c_str(),
                GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                     G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, &err);
            if (!conn_) {
                if (err) g_error_free(err);
                // -1 ends the wait in start() at once instead of letting it run to its limit.
                ready = -1;
                g_main_context_pop_thread_default(context_);
                return;
            }
            // The object is exported before the name is requested, so a client that sees the name
            // appear finds something to call there.
            register_object();
            // Name acquired stores 1 and name lost stores -1; both run on this thread once the
            // loop below turns.
            owner_ = g_bus_own_name_on_connection(
                conn_, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
                [](GDBusConnection*, const gchar*, gpointer r) { static_cast<std::atomic<int>*>(r)->store(1); },
                [](GDBusConnection*, const gchar*, gpointer r) { static_cast<std::atomic<int>*>(r)->store(-1); },
                &ready, nullptr);
            g_main_loop_run(loop_);
            g_main_context_pop_thread_default(context_);
        });
        // 1000 rounds of 10 ms give the bus up to 10 s to grant or refuse the name.
        for (int i = 0; i < 1000 && ready.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The name callbacks point at `ready`; nothing calls them after this.
        return ready.load() == 1;
    }

    // Leaves the bus: the tray host is gone.
    void stop() {
        // `loop_` is null before start() and after a stop(), so a second call, such as the
        // destructor's, does nothing.
        if (!loop_) return;
        // This has to come before the loop is told to quit, because a job queued after that would
        // not be run.
        run_on_loop([this] {
            if (owner_) g_bus_unown_name(owner_);
            owner_ = 0;
            if (conn_) g_dbus_connection_close_sync(conn_, nullptr, nullptr);
        });
        g_main_loop_quit(loop_);
        if (thread_.joinable()) thread_.join();
        // The reference is dropped only after the join, when the loop thread can no longer use the
        // connection.
        if (conn_) g_object_unref(conn_);
        conn_ = nullptr;
        g_main_loop_unref(loop_);
        loop_ = nullptr;
        g_main_context_unref(context_);
        context_ = nullptr;
    }

    // The bus name of the item that registered, once one did.
    std::string last_error() {
        // Holds the reason of the latest click() that failed; a later successful click does not
        // clear it.
        std::lock_guard lock(mu_);
        return last_error_;
    }

    // Gives the bus name of the latest sender to register, or nothing before that. A new
    // registration replaces the former one.
    std::optional<std::string> item() {
        std::lock_guard lock(mu_);
        return item_sender_;
    }

    // Clicks the menu entry with this label; false when it is not found.
    bool click(const std::string& label) {
        // item() copies the name under the lock and lets go, so the blocking calls below do not
        // hold up the registration handler, which needs the same lock.
        auto sender = item();
        if (!sender) {
            std::lock_guard lock(mu_);
            last_error_ = "no item registered";
            return false;
        }
        GError* err = nullptr;
        // The item's Menu property names the object path of its menu. Properties.Get wraps the
        // value in a variant, hence the two unpacking steps.
        GVariant* menu =
            g_dbus_connection_call_sync(conn_, sender->c_str(), item_path().c_str(), "org.freedesktop.DBus.Properties",
                                        "Get", g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Menu"),
                                        G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, call_timeout_ms_, nullptr, &err);
        if (!menu) return fail(err);
        GVariant* inner = nullptr;
        g_variant_get(menu, "(v)", &inner);
        // The string is copied because g_variant_get_string() points into `inner`, which is
        // released next.
        std::string menu_path = g_variant_get_string(inner, nullptr);
        g_variant_unref(inner);
        g_variant_unref(menu);

        // GetLayout is asked for parent 0, the root, with depth -1, all levels, and for the label
        // property alone. `^as` needs the closing nullptr.
        const gchar* props[] = {"label", nullptr};
        GVariant* layout = g_dbus_connection_call_sync(
            conn_, sender->c_str(), menu_path.c_str(), "com.canonical.dbusmenu", "GetLayout",
            g_variant_new("(ii^as)", 0, -1, props), nullptr, G_DBUS_CALL_FLAGS_NONE, call_timeout_ms_, nullptr, &err);
        if (!layout) return fail(err);
        std::optional<int> id = find_label(layout, label);
        g_variant_unref(layout);
        if (!id) {
            std::lock_guard lock(mu_);
            last_error_ = "no entry labelled " + label;
            return false;
        }
        // The arguments are entry id, event name, event data and timestamp. A reply means that the
        // item took the event, not that the action behind it has finished.
        GVariant* r =
            g_dbus_connection_call_sync(conn_, sender->c_str(), menu_path.c_str(), "com.canonical.dbusmenu", "Event",
                                        g_variant_new("(isvu)", *id, "clicked", g_variant_new_int32(0), 0u), nullptr,
                                        G_DBUS_CALL_FLAGS_NONE, call_timeout_ms_, nullptr, &err);
        if (!r) return fail(err);
        g_variant_unref(r);
        return true;
    }

private:
    // Takes over `err`, keeps its text and frees it. It returns false so that a caller can leave
    // with `return fail(err)`.
    bool fail(GError* err) {
        std::lock_guard lock(mu_);
        last_error_ = err ? err->message : "unknown";
        if (err) g_error_free(err);
        return false;
    }

    std::string item_path() {
        std::lock_guard lock(mu_);
        return item_path_;
    }

    // Layout: (u (ia{sv}av)); children are variants of (ia{sv}av).
    static std::optional<int> find_label(GVariant* layout, const std::string& label) {
        // Child 0 is the layout's revision number and child 1 its root entry.
        GVariant* root = g_variant_get_child_value(layout, 1);
        auto result = search(root, label);
        g_variant_unref(root);
        return result;
    }
    // Searches depth first, a node before its children, and stops at the first match. With root 0
    // unlabelled, 1 `Show` and 2 `Quit`, a search for `Quit` passes 0 and 1 and returns 2.
    static std::optional<int> search(GVariant* node, const std::string& label) {
        gint32 id = 0;
        GVariant* props = nullptr;
        GVariant* children = nullptr;
        // `@` hands out new references to both containers, which are released at the end.
        g_variant_get(node, "(i@a{sv}@av)", &id, &props, &children);
        std::optional<int> found;
        const gchar* text = nullptr;
        // `&s` borrows the text from `props`, so it is compared while `props` is still held. An
        // entry without a label, such as a separator, fails the lookup and cannot match.
        if (g_variant_lookup(props, "label", "&s", &text) && text && label == text) found = id;
        for (gsize i = 0; !found && i < g_variant_n_children(children); ++i) {
            // Each array element is a variant box around the child node; the box and its content
            // are separate references.
            GVariant* boxed = g_variant_get_child_value(children, i);
            GVariant* child = g_variant_get_variant(boxed);
            found = search(child, label);
            g_variant_unref(child);
            g_variant_unref(boxed);
        }
        g_variant_unref(props);
        g_variant_unref(children);
        return found;
    }

    // Runs `fn` on the loop thread and waits for it. The job lives in this stack frame, so the
    // loop thread gets pointers to it and to `done`.
    void run_on_loop(std::function<void()> fn) {
        std::atomic<bool> done{false};
        struct Job {
            std::function<void()> fn;
            std::atomic<bool>* done;
        } job{std::move(fn), &done};
        g_main_context_invoke(
            context_,
            [](gpointer p) -> gboolean {
                auto* j = static_cast<Job*>(p);
                j->fn();
                j->done->store(true);
                // Removing the source makes the job run once only.
                return G_SOURCE_REMOVE;
            },
            &job);
        // The wait ends after 3 s, so stop() still returns when a failed connection has already
        // ended the loop thread.
        for (int i = 0; i < 300 && !done.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    void register_object() {
        static const char* xml =
            "<node><interface name='org.kde.StatusNotifierWatcher'>"
            "<method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>"
            "<method name='RegisterStatusNotifierHost'><arg type='s' direction='in'/></method>"
            "<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
            "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
            "<property name='ProtocolVersion' type='i' access='read'/>"
            "<signal name='StatusNotifierItemRegistered'><arg type='s'/></signal>"
            "<signal name='StatusNotifierItemUnregistered'><arg type='s'/></signal>"
            "<signal name='StatusNotifierHostRegistered'/>"
            "</interface></node>";
        // GDBus uses this description to check the arguments of incoming calls and to answer
        // introspection.
        GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(xml, nullptr);
        static const GDBusInterfaceVTable vtable = {
            [](GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method, GVariant* params,
               GDBusMethodInvocation* inv, gpointer self) {
                // Lambdas without captures serve as C callbacks, so the host comes in as the user
                // data given at registration.
                auto* host = static_cast<FakeTrayHost*>(self);
                if (std::string_view(method) == "RegisterStatusNotifierItem") {
                    const gchar* service = nullptr;
                    g_variant_get(params, "(&s)", &service);
                    std::lock_guard lock(host->mu_);
                    // The sender is the caller's unique bus name. The argument counts only as a
                    // path: `/a/b` is kept, while a service name or an empty string gives
                    // `/StatusNotifierItem`.
                    host->item_sender_ = sender;
                    host->item_path_ = (service && service[0] == '/') ? service : "/StatusNotifierItem";
                }
                // Both methods get an empty reply, without which the caller would wait for its
                // timeout. Registering a host is accepted and otherwise ignored.
                g_dbus_method_invocation_return_value(inv, nullptr);
            },
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* prop, GError**,
               gpointer self) -> GVariant* {
                auto* host = static_cast<FakeTrayHost*>(self);
                std::string_view p = prop;
                if (p == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
                if (p == "ProtocolVersion") return g_variant_new_int32(0);
                std::lock_guard lock(host->mu_);
                // The list holds one name or none, since only the latest item is remembered.
                GVariantBuilder b;
                g_variant_builder_init(&b, G_VARIANT_TYPE("as"));
                if (host->item_sender_) g_variant_builder_add(&b, "s", host->item_sender_->c_str());
                return g_variant_builder_end(&b);
            },
            nullptr,
            {}};
        g_dbus_connection_register_object(conn_, "/StatusNotifierWatcher", info->interfaces[0], &vtable, this, nullptr,
                                          nullptr);
        // The registration keeps its own reference to the interface description, so this one can
        // go.
        g_dbus_node_info_unref(info);
    }

    std::string address_;
    gint call_timeout_ms_;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    // Set on the loop thread before `ready` is stored, which makes it visible to the test thread
    // once start() has returned true.
    GDBusConnection* conn_ = nullptr;
    guint owner_ = 0;
    std::thread thread_;
    // Guards the three fields below, which the loop thread and the test thread both use.
    std::mutex mu_;
    std::optional<std::string> item_sender_;
    std::string item_path_;
    std::string last_error_;
};

}  // namespace corvane::gui::testing
