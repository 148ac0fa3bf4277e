/*
 * Starts the program, runs the window's main loop and ends the process. It builds the shared
 * states, an optional demo engine, the shell and the command dispatcher, in that order because
 * each needs the earlier ones. When the loop returns, the exit steps run before the process leaves
 * without the usual teardown.
 */
#include "corvane/gui/run.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <thread>

#include "corvane/gui/command_line.hpp"
#include "corvane/gui/commands.hpp"
#include "corvane/gui/context.hpp"
#include "corvane/gui/demo_start.hpp"
#include "corvane/gui/dispatcher.hpp"
#include "corvane/gui/exit_sequence.hpp"
#include "corvane/gui/ui_assets.hpp"
#include "corvane/log/log.hpp"
#include "shell/gtk_dialogs.hpp"
#include "shell/gtk_shell.hpp"

namespace corvane::gui {
namespace {

constexpr const char* kTarget = "corvane::gui";

// GLib calls this from the main loop, not in signal context, so ordinary code may run here.
// G_SOURCE_CONTINUE keeps the source installed for further signals.
gboolean on_exit_signal(gpointer shell) {
    static_cast<GtkShell*>(shell)->request_exit(0);
    return G_SOURCE_CONTINUE;
}

WorkerPoolOptions pool_options() {
    WorkerPoolOptions o;
    // hardware_concurrency() may return 0 when the count is unknown; the floor covers that: 0 or 2
    // gives 4 workers, 8 gives 8.
    o.core = std::max<std::size_t>(4, std::thread::hardware_concurrency());
    return o;
}

}  // namespace

void run(const std::vector<std::string>& args) {
    // Writing to a pipe or socket whose other end has closed then fails with an error instead of
    // killing the program.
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
    install_static_ui_provider();
    std::optional<RunningDemo> demo = start_demo(cl);
    std::string addr = demo ? demo->addr : cl.addr;
    states.app = std::make_shared<App>(addr, demo);
    states.rx = std::make_shared<RxAudio>();

    ShellContext context = build_context_on_big_stack(build_context);

    if (!gtk_init_check(nullptr, nullptr)) {
        std::fputs("corvane-gui: cannot open the display\n", stderr);
        std::fflush(stderr);
        _exit(101);
    }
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
    // _exit does not flush stdio, so buffered output would be lost without these calls. It also
    // skips static destructors, which detached threads could otherwise still be relying on.
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(code);
}

}  // namespace corvane::gui
