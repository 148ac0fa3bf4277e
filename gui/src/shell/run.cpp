#include "corvane/gui/run.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

#include "corvane/gui/command_line.hpp"
#include "corvane/gui/commands.hpp"
#include "corvane/gui/context.hpp"
#include "corvane/gui/demo_start.hpp"
#include "corvane/gui/dispatcher.hpp"
#include "corvane/gui/exit_sequence.hpp"
#include "corvane/log/log.hpp"
#include "corvane/web/ui_assets.hpp"
#include "shell/gtk_dialogs.hpp"
#include "shell/gtk_shell.hpp"

namespace corvane::gui {
namespace {

constexpr const char* kTarget = "corvane::gui";
// packaging/org.corvane.Modem.desktop names it as StartupWMClass.
constexpr const char* kWindowClass = "corvane-gui";

gboolean on_exit_signal(gpointer shell) {
    static_cast<GtkShell*>(shell)->request_exit(0);
    return G_SOURCE_CONTINUE;
}

WorkerPoolOptions pool_options() {
    WorkerPoolOptions o;
    o.core = std::max<std::size_t>(4, std::thread::hardware_concurrency());
    return o;
}

// What this program already queued on the session bus (the reply to a tray
// host's click on "Quit" among it) goes out before the process ends: _exit
// would drop it and leave the host with a lost reply. Done on a context of
// its own so that no source of the ended shell runs again.
void flush_session_bus(std::chrono::milliseconds limit) {
    if (g_getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) return;
    struct State {
        bool done = false;
        GDBusConnection* bus = nullptr;
    };
    auto* state = new State;  // left to a late callback when the limit passes first
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    bool timed_out = false;
    GSource* timer = g_timeout_source_new(static_cast<guint>(limit.count()));
    g_source_set_callback(
        timer,
        [](gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &timed_out, nullptr);
    g_source_attach(timer, context);
    g_bus_get(
        G_BUS_TYPE_SESSION, nullptr,
        [](GObject*, GAsyncResult* res, gpointer p) {
            auto* st = static_cast<State*>(p);
            st->bus = g_bus_get_finish(res, nullptr);
            if (st->bus == nullptr) {
                st->done = true;
                return;
            }
            g_dbus_connection_flush(
                st->bus, nullptr,
                [](GObject* bus, GAsyncResult* r, gpointer p2) {
                    g_dbus_connection_flush_finish(G_DBUS_CONNECTION(bus), r, nullptr);
                    static_cast<State*>(p2)->done = true;
                },
                st);
        },
        state);
    while (!state->done && !timed_out) g_main_context_iteration(context, TRUE);
    if (state->done) {
        if (state->bus) g_object_unref(state->bus);
        delete state;
    }
    g_source_destroy(timer);
    g_source_unref(timer);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
}

}  // namespace

void run(const std::vector<std::string>& args) {
    std::signal(SIGPIPE, SIG_IGN);
    CommandLine cl = parse_command_line(args);

    SharedStates states;
    states.conn = std::make_shared<Conn>();
    states.eng = std::make_shared<EngineProc>();
    states.obs = std::make_shared<ObserverProc>();
    states.audio = std::make_shared<AudioTest>();
    // The exit sequence keeps its own handles to the states it stops.
    std::vector<ExitStep> at_exit = exit_steps(states);

    // The built-in web server (the demo's) serves the same front-end files.
    web::install_static_ui_provider();
    std::optional<RunningDemo> demo = start_demo(cl);
    std::string addr = demo ? demo->addr : cl.addr;
    states.app = std::make_shared<App>(addr, demo);
    states.rx = std::make_shared<RxAudio>();

    ShellContext context = build_context_on_big_stack(build_context);

    // The window's class (both parts of WM_CLASS, and the application id under
    // Wayland) is the launcher entry's StartupWMClass, so that the desktop
    // shows the running window as the launcher's.
    // (GTK's start-up sets the class from the program's name with a capital,
    // so it is set again after it.)
    g_set_prgname(kWindowClass);
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fputs("corvane-gui: cannot open the display\n", stderr);
        std::fflush(stderr);
        _exit(101);
    }
    gdk_set_program_class(kWindowClass);
    auto shell = std::make_shared<GtkShell>(std::move(context), states.app);
    CommandTable table;
    register_all_commands(table);
    if (selftest_enabled()) register_selftest_commands(table);
    auto dispatcher = std::make_shared<Dispatcher>(std::move(table), CommandEnv{states, shell},
                                                   std::make_shared<WorkerPool>(pool_options()));
    shell->set_dispatcher(dispatcher);
    shell->build_window();
    shell->setup();
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) g_unix_signal_add(sig, on_exit_signal, shell.get());
    shell->show_window_and_load();
    CV_INFO(kTarget, "running (engine address {})", states.app->addr());

    int code = shell->run_loop();
    run_exit_sequence(at_exit);
    flush_session_bus(std::chrono::seconds(1));
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(code);
}

}  // namespace corvane::gui
