// `EngineProc`: the one engine process this program supervises. Starting it
// takes the executable from the lookup (`corvane`), passes the
// configuration, the status port and "--stdin-quit", relays every output line
// and the exit as "engine-msg" events, and stopping it writes "quit" and ends
// it by force when it has not gone after the quit deadline.
//
// Threads per engine: one reader per output stream (they never take the lock)
// and one watcher (every 250 ms, under the lock for a moment). Whoever finds
// the engine ended first releases it: the watcher then emits the one "exit"
// event; `stop`, `status` and `is_running` emit none.
//
// Lock: `mu_` guards the child and what was started; `stop` holds it
// throughout its bounded waits, every other call for a moment.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "corvane/base/result.hpp"
#include "corvane/child_process.hpp"
#include "corvane/exe_lookup.hpp"
#include "corvane/gui/app_handle.hpp"
#include "corvane/gui/child_slot.hpp"
#include "corvane/mutex.hpp"

namespace corvane::gui {

inline constexpr const char* kEngineFileName = "corvane";
inline constexpr const char* kObserverFileName = "corvane-observer";

// The lookup of the engine and observer executables in this program's places.
std::optional<std::string> find_engine_binary(std::string_view configured);
std::optional<std::string> find_observer_binary(std::string_view configured);

struct EngineStatus {
    bool running = false;
    std::optional<std::int64_t> pid;
    std::string binary;
    std::uint16_t status_port = 0;
    // {"running","pid","binary","status_port"}, in that order.
    nlohmann::ordered_json to_json() const;
};

struct EngineTimings {
    std::chrono::milliseconds watch_period{250};
    std::chrono::milliseconds quit_deadline{3000};  // after the quit line, then the forced end
    std::chrono::milliseconds poll{50};
    // After the forced end: a child stuck in the kernel ignores SIGKILL, and
    // the lock is held meanwhile, so this wait is bounded too.
    std::chrono::milliseconds forced_wait{10000};
};

class EngineProc : public std::enable_shared_from_this<EngineProc> {
public:
    explicit EngineProc(EngineTimings timings = {}, LookupPlaces places = this_program_places())
        : timings_(timings), places_(std::move(places)) {}

    Result<EngineStatus> start(const std::shared_ptr<AppHandle>& app, std::string_view binary, std::string_view config,
                               std::uint16_t status_port);
    Status stop();
    EngineStatus status();
    bool is_running();

private:
    bool is_running_locked() REQUIRES(mu_);
    EngineStatus status_locked() REQUIRES(mu_);
    void watch(const std::shared_ptr<AppHandle>& app);

    const EngineTimings timings_;
    const LookupPlaces places_;
    Mutex mu_;
    ChildSlot child_ GUARDED_BY(mu_);
    std::string binary_ GUARDED_BY(mu_);
    std::uint16_t status_port_ GUARDED_BY(mu_) = 0;
};

// The guard of the audio tests: "the engine is running: the test goes
// through it" while the engine runs.
Status engine_busy_guard(EngineProc& eng);

}  // namespace corvane::gui
