// What the process tests share: a private folder holding a stand-in engine or
// observer (a link to the built stand-in) with its script, and corvane-cmd
// run as a real child with its NDJSON read as it comes.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "corvane/child_process.hpp"
#include "corvane/line_reader.hpp"
#include "corvane/testing/temp_dir.hpp"

namespace corvane::gui::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Generous, since up to nine builds share the machine; every wait ends as
// soon as its condition holds.
inline constexpr auto kWait = 20s;

inline bool wait_until(const std::function<bool()>& cond, std::chrono::milliseconds limit = kWait) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (!cond()) {
        if (std::chrono::steady_clock::now() >= until) return cond();
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

inline std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A folder of its own with the stand-in under `name` and a script beside it.
struct StandinDir {
    corvane::testing::TempDir tmp{"corvane-proc"};
    fs::path dir = tmp.path();
    fs::path exe;

    StandinDir(const std::string& name, const std::string& script) {
        if (!tmp.ok()) return;  // the failure is reported; nothing may land elsewhere
        exe = dir / name;
        fs::create_symlink(fs::path(CORVANE_STANDIN_DIR) / name, exe);
        std::ofstream(dir / "standin.script") << script;
    }
    ~StandinDir() {
        // A helper the stand-in left (a failed test) must not outlive the test.
        if (tmp.ok() && fs::exists(dir / "helper.pid")) ::kill(std::stoi(slurp(dir / "helper.pid")), SIGKILL);
    }
    std::string file(const char* name) const { return slurp(dir / name); }
    bool has(const char* name) const { return fs::exists(dir / name); }
    nlohmann::json args() const { return nlohmann::json::parse(file("args.json")); }
    pid_t pid() const { return std::stoi(file("pid")); }
};

// Gone means ended and reaped: a zombie (an ended child nobody reaped) still
// answers kill 0.
inline bool process_gone(pid_t pid) { return ::kill(pid, 0) != 0; }

// Ended, reaped or not: a child left to init (its parent gone) may stay a
// zombie for a moment, in a container for good.
inline bool process_ended(pid_t pid) {
    if (process_gone(pid)) return true;
    std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
    auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

// corvane-cmd as a child, with extra environment (NAME=VALUE) through env(1).
class CmdRunner {
public:
    explicit CmdRunner(const std::vector<std::string>& env = {}, const std::vector<std::string>& cmd_args = {}) {
        std::vector<std::string> args = env;
        args.push_back(CORVANE_CMD_EXE);
        for (const auto& a : cmd_args) args.push_back(a);
        auto s = ChildProcess::spawn("/usr/bin/env", args);
        EXPECT_TRUE(s.ok()) << s.error();
        spawned_ = std::move(s).value();
        auto out = std::make_shared<UniqueFd>(std::move(spawned_.stdout_pipe));
        auto err = std::make_shared<UniqueFd>(std::move(spawned_.stderr_pipe));
        state_ = std::make_shared<State>();
        std::thread([out, st = state_] {
            relay_lines(out->get(), [&](const std::string& line) {
                std::lock_guard lock(st->mu);
                try {
                    st->lines.push_back(nlohmann::json::parse(line));
                    st->raw.push_back(line);
                } catch (const std::exception&) {
                    st->bad.push_back(line);
                }
                st->cv.notify_all();
            });
        }).detach();
        std::thread([err, st = state_] {
            relay_lines(err->get(), [&](const std::string& line) {
                std::lock_guard lock(st->mu);
                st->log += line + "\n";
            });
        }).detach();
    }
    ~CmdRunner() {
        if (spawned_.child && !spawned_.child->try_wait().value_or(std::optional<int>(0))) {
            (void)spawned_.child->kill_group();  // a failed test: nothing of it may stay
            spawned_.child->wait_for(kWait);
        }
    }

    // Sends one command line; answers its number.
    int send(const std::string& name, const nlohmann::json& args = nlohmann::json::object()) {
        return send_line(name + " " + args.dump());
    }
    int send_line(const std::string& line) {
        std::string l = line + "\n";
        EXPECT_EQ(::write(spawned_.stdin_pipe.get(), l.data(), l.size()), static_cast<ssize_t>(l.size()));
        return ++sent_;
    }
    // The reply line of command n ({"reply":n,...}); null when none came in time.
    nlohmann::json reply(int n, std::chrono::milliseconds limit = kWait) {
        nlohmann::json found;
        wait_for_line(
            [&](const nlohmann::json& j) {
                if (j.is_object() && j.value("reply", -1) == n) {
                    found = j;
                    return true;
                }
                return false;
            },
            limit);
        return found;
    }
    // The "ok" value of command n exactly as written (keys in their order).
    std::string raw_ok(int n) {
        reply(n);
        std::lock_guard lock(state_->mu);
        std::string head = "{\"reply\":" + std::to_string(n) + ",\"ok\":";
        for (const auto& l : state_->raw)
            if (l.rfind(head, 0) == 0) return l.substr(head.size(), l.size() - head.size() - 1);
        return "";
    }
    // Sends and waits for the answer: the "ok" value, failing the test on "err".
    nlohmann::json ok(const std::string& name, const nlohmann::json& args = nlohmann::json::object()) {
        auto r = reply(send(name, args));
        EXPECT_TRUE(r.contains("ok")) << name << ": " << r.dump() << "\n" << log();
        return r.value("ok", nlohmann::json());
    }
    std::string err(const std::string& name, const nlohmann::json& args = nlohmann::json::object()) {
        auto r = reply(send(name, args));
        EXPECT_TRUE(r.contains("err")) << name << ": " << r.dump();
        return r.value("err", std::string());
    }
    // The payloads of every event of that name so far.
    std::vector<nlohmann::json> events(const std::string& name) {
        std::lock_guard lock(state_->mu);
        std::vector<nlohmann::json> out;
        for (const auto& j : state_->lines)
            if (j.is_object() && j.value("event", "") == name) out.push_back(j["payload"]);
        return out;
    }
    bool wait_event(const std::string& name, const std::function<bool(const nlohmann::json&)>& pred,
                    std::chrono::milliseconds limit = kWait) {
        return wait_for_line(
            [&](const nlohmann::json& j) {
                return j.is_object() && j.value("event", "") == name && pred(j["payload"]);
            },
            limit);
    }
    // Closes standard input and answers the exit code (nothing when it did not end in time).
    std::optional<int> finish(std::chrono::milliseconds limit = kWait) {
        spawned_.stdin_pipe.reset();
        return spawned_.child->wait_for(limit);
    }
    ChildProcess& process() { return *spawned_.child; }
    std::string log() {
        std::lock_guard lock(state_->mu);
        return state_->log;
    }
    std::vector<std::string> bad_lines() {
        std::lock_guard lock(state_->mu);
        return state_->bad;
    }

private:
    struct State {
        std::mutex mu;
        std::condition_variable cv;
        std::vector<nlohmann::json> lines;
        std::vector<std::string> bad;
        std::vector<std::string> raw;  // the lines as written, key order kept
        std::string log;
    };
    bool wait_for_line(const std::function<bool(const nlohmann::json&)>& pred, std::chrono::milliseconds limit) {
        std::unique_lock lock(state_->mu);
        return state_->cv.wait_for(lock, limit, [&] {
            for (const auto& j : state_->lines)
                if (pred(j)) return true;
            return false;
        });
    }
    SpawnedChild spawned_;
    std::shared_ptr<State> state_;
    int sent_ = 0;
};

}  // namespace corvane::gui::testing
