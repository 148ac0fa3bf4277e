// corvane-cmd: the program's commands without a window, for tests and
// scripts. The same command table, shared states, worker pool and exit
// sequence as corvane-gui.
//
//   corvane-cmd                    one command a line on stdin: NAME {json args}
//   corvane-cmd NAME '{json}'      one command, then exit 0 (ok) or 1 (err)
//   corvane-cmd --help | --version
//
// Standard output carries NDJSON only: {"reply":N,"ok":VALUE} or
// {"reply":N,"err":"TEXT"} for the N-th command (from 1), and
// {"event":"NAME","payload":VALUE} for every event, as they come. Logs go to
// standard error. At the end of input it waits for the commands still
// running, runs the exit sequence (engine, then observer stopped) and exits
// 0; SIGINT, SIGTERM and SIGHUP do the same at once.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <string>

#include "corvane/base/json_text.hpp"
#include "corvane/base/text.hpp"
#include "corvane/child_process.hpp"
#include "corvane/gui/commands.hpp"
#include "corvane/gui/dispatcher.hpp"
#include "corvane/gui/exit_sequence.hpp"
#include "corvane/gui/program_info.hpp"
#include "corvane/log/log.hpp"
#include "corvane/signal_stack.hpp"
#include "corvane/thread.hpp"
#include "corvane/web/ui_assets.hpp"
#include "headless_shell.hpp"

namespace corvane::gui {
namespace {

// How long the end of input waits for commands still running (an observer
// stop takes up to 8 s, a dialog-less task returns at once).
constexpr auto kDrainLimit = std::chrono::seconds(120);

struct Pending {
    std::mutex mu;
    std::condition_variable cv;
    int running = 0;
    int errors = 0;
};

struct Parsed {
    std::string name;
    Payload args = nlohmann::json::object();
    std::optional<std::string> error;
};

Parsed parse_line(std::string_view line) {
    Parsed p;
    size_t sp = line.find_first_of(" \t");
    p.name = std::string(line.substr(0, sp));
    std::string_view rest = sp == std::string_view::npos ? std::string_view() : text::trim(line.substr(sp));
    if (rest.empty()) return p;
    try {
        p.args = nlohmann::json::parse(rest);
    } catch (const std::exception& e) {
        p.error = std::string("the arguments are not JSON: ") + e.what();
    }
    return p;
}

std::atomic<bool> g_exiting{false};

[[noreturn]] void finish(const std::vector<ExitStep>& steps, int code) {
    if (g_exiting.exchange(true)) {
        // The other path is already ending the process.
        for (;;) ::pause();
    }
    run_exit_sequence(steps);
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(code);
}

}  // namespace

int cmd_main(int argc, char** argv) {
    if (auto asked = cmd_info_request(std::vector<std::string>(argv + 1, argv + argc)))
        return print_program_info(*asked, "corvane-cmd");
    // Blocked before any thread starts, so that only the signal thread takes them.
    sigset_t exit_signals;
    sigemptyset(&exit_signals);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&exit_signals, s);
    pthread_sigmask(SIG_BLOCK, &exit_signals, nullptr);
    ignore_sigpipe();
    ensure_signal_stack();  // the crash release runs even when this thread overflows

    NdjsonOut out;
    SharedStates states;
    states.conn = std::make_shared<Conn>();
    states.eng = std::make_shared<EngineProc>();
    states.obs = std::make_shared<ObserverProc>();
    states.audio = std::make_shared<AudioTest>();
    static std::vector<ExitStep> at_exit = exit_steps(states);
    web::install_static_ui_provider();
    states.app = std::make_shared<App>("127.0.0.1:8320", std::nullopt);
    states.rx = std::make_shared<RxAudio>();

    CommandTable table;
    register_all_commands(table);
    auto shell = std::make_shared<HeadlessShell>(out);
    // Never destroyed: the process ends with _exit while tasks may still hold it.
    auto* dispatcher = new Dispatcher(std::move(table), CommandEnv{states, shell}, std::make_shared<WorkerPool>());

    auto sig_thread = spawn_thread("cmd-signals", [exit_signals] {
        for (;;) {
            timespec limit{1, 0};
            int s = sigtimedwait(&exit_signals, nullptr, &limit);
            if (s > 0) {
                CV_INFO("corvane::cmd", "signal {}: leaving", s);
                finish(at_exit, 0);
            }
        }
    });
    if (sig_thread.ok()) sig_thread->detach();

    auto pending = std::make_shared<Pending>();
    int number = 0;
    auto submit = [&](const Parsed& p) {
        int n = ++number;
        if (p.error) {
            out.line("{\"reply\":" + std::to_string(n) + ",\"err\":" + nlohmann::json(*p.error).dump() + "}");
            std::lock_guard lock(pending->mu);
            ++pending->errors;
            return;
        }
        {
            std::lock_guard lock(pending->mu);
            ++pending->running;
        }
        auto reply = std::make_shared<Reply>([n, pending, &out](bool ok, std::string text) {
            std::string head = "{\"reply\":" + std::to_string(n);
            if (ok) out.line(head + ",\"ok\":" + text + "}");
            else out.line(head + ",\"err\":" + json_text(nlohmann::json(text)) + "}");
            std::lock_guard lock(pending->mu);
            --pending->running;
            if (!ok) ++pending->errors;
            pending->cv.notify_all();
        });
        dispatcher->handle(Call{p.name, p.args, std::move(reply)});
    };
    auto drain = [&] {
        std::unique_lock lock(pending->mu);
        if (!pending->cv.wait_for(lock, kDrainLimit, [&] { return pending->running == 0; }))
            CV_WARN("corvane::cmd", "{} commands still running after {} s", pending->running, kDrainLimit.count());
        return pending->errors;
    };

    if (argc >= 2) {
        std::string line = argv[1];
        if (argc >= 3) line += std::string(" ") + argv[2];
        submit(parse_line(line));
        int errors = drain();
        finish(at_exit, errors ? 1 : 0);
    }
    for (std::string line; std::getline(std::cin, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (text::trim(line).empty()) continue;
        submit(parse_line(text::trim(line)));
    }
    drain();
    finish(at_exit, 0);
}

}  // namespace corvane::gui

int main(int argc, char** argv) { return corvane::gui::cmd_main(argc, argv); }
