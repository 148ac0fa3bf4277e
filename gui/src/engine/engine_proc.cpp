/*
 * Runs the engine as a child process: finds its binary, spawns it, relays its output lines to the
 * page, notices its end and stops it on request. start leaves three detached threads behind, two
 * that read the output pipes and one that runs watch. The child, its binary path and its port are
 * guarded by mu_. Whoever first sees the child ended empties the slot, and only watch sends the
 * "exit" event for it.
 */
#include "corvane/gui/engine_proc.hpp"

#include <sys/stat.h>

#include <fmt/format.h>

#include <thread>

#include "corvane/base/text.hpp"
#include "corvane/gui/detached_thread.hpp"
#include "corvane/line_reader.hpp"
#include "corvane/log/log.hpp"
#include "corvane/web/utf8_lossy.hpp"

namespace corvane::gui {
namespace {

constexpr const char* kTarget = "corvane::engine";

bool regular_file(const std::string& path) {
    struct stat st {};
    // stat follows links, so a link to a regular file counts as one.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void start_reader(std::shared_ptr<AppHandle> app, UniqueFd pipe, const char* stream) {
    // Shared because the body becomes a std::function, which must be copyable, and a UniqueFd is
    // not. The stream pointer is captured as it is, so it must outlive the thread; the callers
    // pass literals.
    auto fd = std::make_shared<UniqueFd>(std::move(pipe));
    auto body = [app, fd, stream] {
        relay_lines(fd->get(), [&](std::string line) {
            nlohmann::json msg = nlohmann::json::object();
            msg["kind"] = "line";
            msg["stream"] = stream;
            msg["text"] = std::move(line);
            emit_json(*app, "engine-msg", msg);
        });
        fd->reset();
    };
    const bool out = std::string_view(stream) == "out";
    // On Linux a thread name holds at most 15 bytes, and both of these use them all.
    spawn_detached(out ? "corvane-eng-out" : "corvane-eng-err", kTarget, body);
}

}  // namespace

std::optional<std::string> find_engine_binary(std::string_view configured) {
    return resolve_binary(configured, kEngineFileName, this_program_places());
}
std::optional<std::string> find_observer_binary(std::string_view configured) {
    return resolve_binary(configured, kObserverFileName, this_program_places());
}

nlohmann::ordered_json EngineStatus::to_json() const {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["running"] = running;
    j["pid"] = pid ? nlohmann::ordered_json(*pid) : nlohmann::ordered_json(nullptr);
    // A path may hold any bytes, but nlohmann throws when it writes out a string that is not
    // UTF-8.
    j["binary"] = web::utf8_lossy(binary);
    j["status_port"] = status_port;
    return j;
}

// Ended, or the query failed: released here, and no "exit" is sent for it.
bool EngineProc::is_running_locked() { return child_.running(); }

bool EngineProc::is_running() {
    MutexLock lock(mu_);
    return is_running_locked();
}

EngineStatus EngineProc::status_locked() {
    EngineStatus s;
    // Asked before the pid, as it empties the slot of an ended child: the pid is then null, while
    // the binary and port of the last start remain.
    s.running = is_running_locked();
    if (auto pid = child_.pid()) s.pid = *pid;
    s.binary = binary_;
    s.status_port = status_port_;
    return s;
}

EngineStatus EngineProc::status() {
    MutexLock lock(mu_);
    return status_locked();
}

Result<EngineStatus> EngineProc::start(const std::shared_ptr<AppHandle>& app, std::string_view binary,
                                       std::string_view config, std::uint16_t status_port) {
    MutexLock lock(mu_);
    // This also clears away a child that has ended, so hold below fills an empty slot.
    if (is_running_locked()) return fail("the engine is already running");
    auto path = resolve_binary(binary, kEngineFileName, places_);
    if (!path) {
        if (!text::trim(binary).empty()) return fail(fmt::format("{}: not found", binary));
        return fail(
            fmt::format("{} not found next to this program or on PATH; set its path in Settings", kEngineFileName));
    }
    std::vector<std::string> args;
    std::string config_path(text::trim(config));
    // A blank path, or one that is not a regular file, is left out without an error, and the
    // engine starts without "--config".
    if (!config_path.empty() && regular_file(config_path)) {
        args.push_back("--config");
        args.push_back(config_path);
    }
    args.push_back("--status-port");
    args.push_back(std::to_string(status_port));
    args.push_back("--stdin-quit");

    auto spawned = ChildProcess::spawn(*path, args);
    if (!spawned.ok()) return Error{spawned.error()};
    // Both pipes need a reader: an engine whose output nobody drains would block once a pipe is
    // full.
    start_reader(app, std::move(spawned->stdout_pipe), "out");
    start_reader(app, std::move(spawned->stderr_pipe), "err");
    binary_ = *path;
    status_port_ = status_port;
    // Moves the stdin pipe out of spawned but only copies the child pointer, so the log line below
    // can still use it.
    child_.hold(*spawned);
    CV_INFO(kTarget, "started {} (pid {})", binary_, spawned->child->pid());

    // The watcher shares ownership of this object, so it stays valid for as long as the thread
    // runs.
    auto self = shared_from_this();
    spawn_detached("corvane-engwait", kTarget, [self, app] { self->watch(app); });
    return status_locked();
}

void EngineProc::watch(const std::shared_ptr<AppHandle>& app) {
    for (;;) {
        // Sleeps before taking the lock, so that start, stop and status can get in between two
        // looks.
        std::this_thread::sleep_for(timings_.watch_period);
        MutexLock lock(mu_);
        // Stopped, or found ended elsewhere: that path reports it, not this one.
        // A newer engine in the state is watched on: one exit per engine.
        if (!child_.held()) return;
        // Reaping empties the slot under the same lock. After a quick stop and start two watchers
        // may look at one engine; the first to reap it sends the exit, and the other then finds
        // the slot empty.
        auto r = child_.reap();
        if (!r.ok() || !*r) continue;  // still running, or the query failed: look again later
        int code = **r;
        CV_INFO(kTarget, "the engine ended with code {}", code);
        nlohmann::json msg = nlohmann::json::object();
        msg["code"] = code;
        msg["kind"] = "exit";
        emit_json(*app, "engine-msg", msg);
        return;
    }
}

Status EngineProc::stop() {
    MutexLock lock(mu_);
    // Taking the child out first means that watch finds nothing held and sends no "exit" for a
    // requested stop. The lock is kept through the whole wait, so a start or status call waits
    // until the stop is over.
    auto [child, in] = child_.take();
    if (!child) return {};
    write_quit_line(in);
    auto started = std::chrono::steady_clock::now();
    for (;;) {
        // Checked before the query, so a deadline of zero goes straight to the forced end. A
        // failed query is simply tried again until the deadline.
        if (std::chrono::steady_clock::now() - started >= timings_.quit_deadline) break;
        auto r = child->try_wait();
        if (r.ok() && *r) return {};
        std::this_thread::sleep_for(timings_.poll);
    }
    CV_WARN(kTarget, "the engine did not quit within {} ms: ending it", timings_.quit_deadline.count());
    TRY(child->kill_group());
    // A child that outlasts even this wait is only logged: the slot is already empty and stop
    // still answers success.
    if (!child->wait_for(timings_.forced_wait, timings_.poll))
        CV_WARN(kTarget, "the engine (pid {}) has not ended {} ms after its forced end", child->pid(),
                timings_.forced_wait.count());
    return {};
}

Status engine_busy_guard(EngineProc& eng) {
    // status() looks at the process afresh, so an engine that has already ended does not block the
    // test.
    if (eng.status().running) return fail("the engine is running: the test goes through it");
    return {};
}

}  // namespace corvane::gui
