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
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "corvane/base/json_text.hpp"
#include "corvane/base/text.hpp"
#include "corvane/child_process.hpp"
#include "corvane/gui/commands.hpp"
#include "corvane/gui/dispatcher.hpp"
#include "corvane/gui/exit_sequence.hpp"
#include "corvane/gui/program_info.hpp"
#include "corvane/log/log.hpp"
#include "corvane/mutex.hpp"
#include "corvane/signal_stack.hpp"
#include "corvane/thread.hpp"
#include "corvane/web/client_json.hpp"
#include "corvane/web/ui_assets.hpp"
#include "headless_shell.hpp"

namespace corvane::gui {
namespace {

// How long the end of input waits for commands still running (an observer
// stop takes up to 8 s, a dialog-less task returns at once).
constexpr auto kDrainLimit = std::chrono::seconds(120);

// A command line longer than this is answered with an error and not run: it
// would cost its size several times over once parsed, and a line too large
// for memory must not end the session as if input had ended.
constexpr size_t kMaxInputLine = 64 * 1024 * 1024;

struct Pending {
    Mutex mu;
    CondVar cv;
    int running GUARDED_BY(mu) = 0;
    int errors GUARDED_BY(mu) = 0;
};

struct Parsed {
    std::string name;
    Payload args = nlohmann::json::object();
    std::optional<std::string> error;
};

// The arguments as the window's bridge takes them: UTF-8, JSON, nested no
// deeper than the web layer takes (a value is copied and written by recursion).
Parsed parse_line(std::string_view line) {
    Parsed p;
    size_t sp = line.find_first_of(" \t");
    p.name = std::string(line.substr(0, sp));
    std::string_view rest = sp == std::string_view::npos ? std::string_view() : text::trim(line.substr(sp));
    if (rest.empty()) return p;
    if (!text::valid_utf8(rest)) {
        p.error = "the arguments are not UTF-8 text";
        return p;
    }
    auto parsed = web::parse_bounded_json(rest);
    if (!parsed.ok()) {
        if (parsed.error() == web::kJsonTooDeep) p.error = fmt::format("the arguments are {}", web::kJsonTooDeep);
        else p.error = "the arguments are not JSON: " + parsed.error();
        return p;
    }
    p.args = std::move(parsed).value();
    return p;
}

// Standard input, line by line. A line longer than kMaxInputLine is read to
// its end and dropped, so that it costs no more than the limit; end of input
// is only the end of the stream (or a failed read), never a line too large.
class InputLines {
public:
    enum class Got { Line, TooLong, End };

    Got next(std::string& line) {
        line.clear();
        bool too_long = false;
        for (;;) {
            if (pos_ == end_) {
                if (eof_) return finish(line, too_long);
                ssize_t n = ::read(0, buf_, sizeof buf_);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) {
                    eof_ = true;
                    return finish(line, too_long);
                }
                pos_ = 0;
                end_ = static_cast<size_t>(n);
            }
            const char* start = buf_ + pos_;
            const void* nl = std::memchr(start, '\n', end_ - pos_);
            size_t take = nl ? static_cast<size_t>(static_cast<const char*>(nl) - start) : end_ - pos_;
            if (!too_long) {
                if (line.size() + take > kMaxInputLine) {
                    too_long = true;
                    std::string().swap(line);
                } else {
                    line.append(start, take);
                }
            }
            pos_ += take;
            if (nl) {
                ++pos_;
                return too_long ? Got::TooLong : Got::Line;
            }
        }
    }

private:
    Got finish(std::string& line, bool too_long) {
        if (too_long) return Got::TooLong;
        if (!line.empty()) return Got::Line;  // a last line without a line feed
        return Got::End;
    }

    char buf_[65536];
    size_t pos_ = 0;
    size_t end_ = 0;
    bool eof_ = false;
};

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

    auto sig_thread = spawn_thread("corvane-cmd-sig", [exit_signals] {
        for (;;) {
            timespec limit{1, 0};
            int s = sigtimedwait(&exit_signals, nullptr, &limit);
            if (s > 0) {
                CV_INFO("corvane::cmd", "signal {}: leaving", s);
                finish(at_exit, 0);
            }
        }
    });
    // Without it the blocked signals would never end the process: stop here,
    // before any command has run and so before anything can be keyed.
    if (!sig_thread.ok()) {
        fmt::print(stderr, "corvane-cmd: the signal thread did not start: {}\n", sig_thread.error());
        return 1;
    }
    sig_thread->detach();

    auto pending = std::make_shared<Pending>();
    int number = 0;
    auto submit = [&](const Parsed& p) {
        int n = ++number;
        if (p.error) {
            out.line("{\"reply\":" + std::to_string(n) + ",\"err\":" + json_text(nlohmann::json(*p.error)) + "}");
            MutexLock lock(pending->mu);
            ++pending->errors;
            return;
        }
        {
            MutexLock lock(pending->mu);
            ++pending->running;
        }
        auto reply = std::make_shared<Reply>([n, pending, &out](bool ok, const std::string& text) {
            std::string head = "{\"reply\":" + std::to_string(n);
            if (ok) out.line(head + ",\"ok\":" + text + "}");
            else out.line(head + ",\"err\":" + json_text(nlohmann::json(text)) + "}");
            MutexLock lock(pending->mu);
            --pending->running;
            if (!ok) ++pending->errors;
            pending->cv.notify_all();
        });
        dispatcher->handle(Call{p.name, p.args, std::move(reply)});
    };
    auto drain = [&] {
        MutexLock lock(pending->mu);
        if (!pending->cv.wait_for(lock, kDrainLimit, [&] {
                pending->mu.assert_held();
                return pending->running == 0;
            }))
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
    InputLines input;
    for (std::string line;;) {
        InputLines::Got got = input.next(line);
        if (got == InputLines::Got::End) break;
        if (got == InputLines::Got::TooLong) {
            Parsed refused;
            refused.error = fmt::format("the line is longer than {} MiB and was not run", kMaxInputLine >> 20);
            submit(refused);
            continue;
        }
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (text::trim(line).empty()) continue;
        submit(parse_line(text::trim(line)));
    }
    drain();
    finish(at_exit, 0);
}

}  // namespace corvane::gui

int main(int argc, char** argv) { return corvane::gui::cmd_main(argc, argv); }
