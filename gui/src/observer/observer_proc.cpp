/*
 * Runs one observer at a time, as a demo thread, a remote feed or a child process, and passes its
 * messages to the window. Whatever the source, the messages go through one ObserverQueue to a
 * watcher thread, which emits them in batches and closes the run with an exit message. mu_ guards
 * the state shared by the callers and the threads. The run number ties each thread to the start
 * that made it, so that a late thread cannot act on a newer run.
 */
#include "corvane/gui/observer_proc.hpp"

#include <fmt/format.h>

#include <thread>

#include "corvane/base/text.hpp"
#include "corvane/gui/detached_thread.hpp"
#include "corvane/gui/engine_proc.hpp"
#include "corvane/gui/observer_args.hpp"
#include "corvane/gui/observer_feed.hpp"
#include "corvane/host/obsdemo.hpp"
#include "corvane/line_reader.hpp"
#include "corvane/log/log.hpp"
#include "corvane/web/utf8_lossy.hpp"
#include "corvane/web/web_addr.hpp"

namespace corvane::gui {
namespace {

constexpr const char* kTarget = "corvane::observer";

nlohmann::json stderr_message(std::string line) {
    nlohmann::json m = nlohmann::json::object();
    m["text"] = std::move(line);
    m["type"] = "stderr";
    return m;
}

}  // namespace

nlohmann::ordered_json ObserverStatus::to_json() const {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["running"] = running;
    j["run"] = run;
    // Paths and arguments may hold bytes that are not UTF-8, which the JSON writer by default
    // refuses with an exception; hence the lossy copies here and below.
    j["binary"] = web::utf8_lossy(binary);
    nlohmann::ordered_json shown = nlohmann::ordered_json::array();
    for (const auto& arg : args) shown.push_back(web::utf8_lossy(arg));
    j["args"] = std::move(shown);
    return j;
}

std::shared_ptr<FeedControl> new_remote_slot() { return std::make_shared<FeedControl>(); }

void close_remote_socket(FeedControl& control) {
    // Cleared before the socket is looked for. The feed does the reverse, storing its socket under
    // mu and then checking running, so either this call finds the socket or the feed sees the
    // stop.
    control.running.store(false);
    MutexLock lock(control.mu);
    if (control.socket) {
        (void)control.socket->shutdown();  // a socket already shut down or reset changes nothing
        control.socket.reset();
    }
}

std::optional<SocketAddr> parse_listening_addr(std::string_view line) {
    constexpr std::string_view kMarker = "(listening on ";
    auto at = line.find(kMarker);
    if (at == std::string_view::npos) return std::nullopt;
    auto rest = line.substr(at + kMarker.size());
    rest = rest.substr(0, rest.find(kMarker));
    rest = rest.substr(0, rest.find(')'));
    auto addr = SocketAddr::parse(text::trim(rest));
    if (!addr) return std::nullopt;
    // An unspecified address means every interface and is no proper target to connect to, so
    // loopback of the same family takes its place, with the port kept.
    if (addr->is_unspecified()) {
        auto loop = SocketAddr::from_ip(addr->is_ipv4() ? "127.0.0.1" : "::1", addr->port());
        if (!loop) return std::nullopt;
        return loop;
    }
    return addr;
}

// The caller must hold mu_. This is more than a query: it also lets go of a demo or remote handle
// whose run is over, which is what allows the next start.
bool ObserverProc::is_running_locked() {
    if (demo_stop_) {
        if (!demo_stop_->load()) return true;
        demo_stop_.reset();
    }
    if (remote_) {
        if (remote_->running.load()) return true;
        remote_.reset();
    }
    return child_.running();
}

bool ObserverProc::is_running() {
    MutexLock lock(mu_);
    return is_running_locked();
}

ObserverStatus ObserverProc::status() {
    MutexLock lock(mu_);
    return {is_running_locked(), run_, binary_, args_};
}

void ObserverProc::quit_writer(std::uint64_t run) {
    MutexLock lock(mu_);
    // The finished callback may come late; a quit meant for an old run must not reach the child of
    // a newer one.
    if (run_ != run) return;
    child_.write_quit();
}

Result<ObserverStatus> ObserverProc::start(const std::shared_ptr<AppHandle>& app, const host::ObserverOpts& opts) {
    MutexLock lock(mu_);
    if (is_running_locked()) return fail("the observer is already running");
    if (remote_) {
        close_remote_socket(*remote_);
        remote_.reset();
    }
    // Advanced before the options are checked, so a start that fails below still uses up a number.
    const std::uint64_t run = ++run_;
    auto [sender, receiver] = ObserverQueue::make();

    if (opts.source == "demo") {
        auto stop = std::make_shared<std::atomic<bool>>(false);
        spawn_detached("corvane-obsdemo", kTarget, [stop, q = sender]() mutable {
            host::obsdemo_feed([&q](nlohmann::json m) { return q.send(std::move(m)); }, *stop);
        });
        // The queue reports Closed only when no sender is left, so this one is given up and the
        // demo thread's copy alone keeps it open.
        sender.release();
        demo_stop_ = stop;
        binary_ = "demo";
        args_ = {"--demo"};
    } else if (opts.source == "remote") {
        auto addr = web::parse_web_addr(opts.remote);
        if (!addr.ok()) return fail(fmt::format("observer address: {}", addr.error()));
        auto control = new_remote_slot();
        // No finished callback is given: there is no child here to quit when a remote observer
        // reports its end. The true marks the feed as remote, which makes it reconnect.
        start_observer_feed(FeedStart{*addr, std::move(sender), control, true, nullptr, timings_});
        remote_ = control;
        binary_ = fmt::format("http://{}/", addr->authority);
        args_.clear();
    } else {
        // Arguments and path are both settled before anything is spawned, so these errors leave no
        // thread or child behind.
        auto args = TRY(build_observer_args(opts));
        auto path = resolve_binary(opts.binary, kObserverFileName, places_);
        if (!path) {
            std::string given(text::trim(opts.binary));
            if (!given.empty()) return fail(fmt::format("{}: not found", given));
            return fail(
                fmt::format("{} not found next to this program or on PATH; set its path in the Observer's options",
                            kObserverFileName));
        }
        auto spawned = ChildProcess::spawn(*path, args);
        if (!spawned.ok()) return Error{spawned.error()};
        auto out = std::make_shared<UniqueFd>(std::move(spawned->stdout_pipe));
        // Stdout needs a reader although its text is not used: a child that fills an unread pipe
        // blocks in its next write.
        spawn_detached("corvane-obs-out", kTarget, [out] {
            drain_pipe(out->get());
            out->reset();
        });
        auto err = std::make_shared<UniqueFd>(std::move(spawned->stderr_pipe));
        auto self = shared_from_this();
        // Relays stderr line by line and, at the first line with a listening address, starts the
        // feed on a copy of the same queue. Stderr text and feed messages therefore reach the
        // window through one queue.
        spawn_detached("corvane-obs-err", kTarget, [err, q = std::move(sender), self, run, t = timings_]() mutable {
            bool feed_started = false;
            relay_lines(err->get(), [&](std::string line) {
                if (!feed_started) {
                    if (auto at = parse_listening_addr(line)) {
                        feed_started = true;
                        FeedStart f{web::WebAddr{at->to_string(), std::nullopt}, q, new_remote_slot(), false,
                                    [self, run] { self->quit_writer(run); },     t};
                        start_observer_feed(std::move(f));
                    }
                }
                q.send(stderr_message(std::move(line)));
            });
            err->reset();
            // Once a feed has started, it marks the end itself, since its messages may outlast
            // stderr. Without one, as when the child dies before listening, the mark must come
            // from here.
            if (!feed_started) q.end();
            q.release();
        });
        binary_ = *path;
        args_ = std::move(args);
        // The threads above may already be running, but quit_writer needs mu_, which is held until
        // start returns, so it cannot miss this child.
        child_.hold(*spawned);
        CV_INFO(kTarget, "started {} (pid {})", binary_, spawned->child->pid());
    }

    auto self = shared_from_this();
    spawn_detached("corvane-obswait", kTarget,
                   [self, app, q = std::make_shared<ObserverQueue::Receiver>(std::move(receiver)), run]() mutable {
                       self->watch(app, std::move(*q), run);
                   });
    return ObserverStatus{is_running_locked(), run, binary_, args_};
}

// Waits up to exit_tries times poll for the child to be reaped, letting go of mu_ between tries so
// that other calls can get in. The result is nullopt if a newer run has begun, no child is held
// (as with a remote observer), reaping fails or the tries run out; the exit message then carries a
// null code.
std::optional<int> ObserverProc::exit_code_of(std::uint64_t run) {
    for (int i = 0; i < timings_.exit_tries; ++i) {
        {
            MutexLock lock(mu_);
            if (run_ != run || !child_.held()) return std::nullopt;
            auto r = child_.reap();
            if (!r.ok()) return std::nullopt;
            if (*r) return **r;
        }
        std::this_thread::sleep_for(timings_.poll);
    }
    // The child outlived its queue: it stays in the state, and `is_running`
    // says so while it runs.
    return std::nullopt;
}

// Gathers messages so that a burst becomes few events. A batch goes out when it is full, when a
// message arrives and the batch is old enough, or when the queue stays quiet for batch_idle.
void ObserverProc::watch(std::shared_ptr<AppHandle> app, ObserverQueue::Receiver queue, std::uint64_t run) {
    nlohmann::json batch = nlohmann::json::array();
    auto batch_clock = std::chrono::steady_clock::now();
    auto emit_batch = [&] {
        if (batch.empty()) return;
        // Of the batch's own type, so that the batch moves into it; its two
        // keys sort as they are written.
        nlohmann::json event = nlohmann::json::object();
        event["msgs"] = std::move(batch);
        event["run"] = run;
        emit_json(*app, "observer-msg", event);
        batch = nlohmann::json::array();
    };
    nlohmann::json msg;
    for (bool open = true; open;) {
        switch (queue.next(msg, timings_.batch_idle)) {
            case ObserverQueue::Got::TimedOut: emit_batch(); break;
            case ObserverQueue::Got::End:
            case ObserverQueue::Got::Closed: open = false; break;
            case ObserverQueue::Got::Message:
                // The age counts from the first message of a batch, not from the last emit, so a
                // quiet spell does not make a new batch old at once.
                if (batch.empty()) batch_clock = std::chrono::steady_clock::now();
                batch.push_back(std::move(msg));
                if (batch.size() >= timings_.batch_max ||
                    std::chrono::steady_clock::now() - batch_clock >= timings_.batch_age)
                    emit_batch();
                break;
        }
    }
    // What is still coming after the end.
    while (queue.next(msg, timings_.tail) == ObserverQueue::Got::Message) {
        batch.push_back(std::move(msg));
        if (batch.size() >= timings_.batch_max) emit_batch();
    }
    // Everything gathered goes out before the wait for the exit code, which can take a while; the
    // exit message then follows as the run's last.
    emit_batch();
    auto code = exit_code_of(run);
    nlohmann::json exit = nlohmann::json::object();
    exit["code"] = code ? nlohmann::json(*code) : nlohmann::json(nullptr);
    exit["type"] = "exit";
    batch.push_back(exit);
    emit_batch();
}

// Asks the current run to end. A demo or remote feed is only signalled, without waiting; a child
// gets a quit request, then up to deadline to leave, and after that its group is killed.
Status ObserverProc::stop(std::chrono::milliseconds deadline) {
    std::shared_ptr<FeedControl> control;
    {
        MutexLock lock(mu_);
        if (demo_stop_) {
            demo_stop_->store(true);
            demo_stop_.reset();
        }
        control = std::move(remote_);
        remote_.reset();
        if (!control) {
            if (!child_.held()) return {};
            child_.write_quit();
        }
    }
    if (control) {
        close_remote_socket(*control);
        return {};
    }
    auto started = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - started < deadline) {
        {
            // Taken anew for each look, so that status() and the watcher are not shut out for the
            // whole deadline.
            MutexLock look(mu_);
            if (!child_.held()) return {};
            auto r = child_.try_wait();
            // Ended, or a failed query: the watcher or the next `is_running` releases it.
            if (!r.ok() || *r) return {};
        }
        std::this_thread::sleep_for(timings_.poll);
    }
    MutexLock lock(mu_);
    // Checked again, because the watcher may have released the child since the last look.
    if (!child_.held()) return {};
    CV_WARN(kTarget, "the observer did not quit within {} ms: ending it", deadline.count());
    // The child stays in the state until the watcher or `is_running` releases it.
    TRY(child_.kill_group());
    return {};
}

}  // namespace corvane::gui
