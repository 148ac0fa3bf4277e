// `ObserverProc`: one observer run at a time, from one of three sources:
// "demo" (the scripted feed inside the program), "remote" (an observer
// elsewhere, reached only through its event feed), or else a child
// `corvane-observer` whose stderr lines are shown and whose "(listening on "
// line leads to its own feed. Every message of a run goes into the run's
// queue; the run's watcher alone emits them, batched, as "observer-msg"
// {"msgs":[...],"run":R}, and closes the run with {"code":C|null,"type":"exit"}.
//
// Lock: the `ObserverProc` lock (`mu_`, guarding the run's state) is held by
// `start` throughout, by `status`, by the quit writer and the watcher for a
// moment, and by `stop` only for each look, never while it sleeps. A
// `FeedControl`'s socket slot has a lock of its own, never taken together
// with this one.
#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "corvane/base/result.hpp"
#include "corvane/child_process.hpp"
#include "corvane/exe_lookup.hpp"
#include "corvane/gui/app_handle.hpp"
#include "corvane/gui/child_slot.hpp"
#include "corvane/gui/observer_queue.hpp"
#include "corvane/host/observer_opts.hpp"
#include "corvane/mutex.hpp"
#include "corvane/socket.hpp"

namespace corvane::gui {

struct ObserverStatus {
    bool running = false;
    std::uint64_t run = 0;
    std::string binary;
    std::vector<std::string> args;
    // {"running","run","binary","args"}, in that order.
    nlohmann::ordered_json to_json() const;
};

// What a feed shares with whoever may stop it.
struct FeedControl {
    std::atomic<bool> running{true};
    Mutex mu;
    std::optional<Socket> socket GUARDED_BY(mu);  // a second descriptor of the current connection
};

std::shared_ptr<FeedControl> new_remote_slot();
// Clears `running` and shuts the stored connection down, waking a blocked read.
void close_remote_socket(FeedControl& control);

struct ObserverTimings {
    std::chrono::milliseconds batch_idle{50};     // a batch goes out after this without a message
    std::chrono::milliseconds batch_age{50};      // or this long after its first message
    std::size_t batch_max = 400;                  // or at this many messages
    std::chrono::milliseconds tail{100};          // the wait for each message after the queue ended
    int exit_tries = 200;                         // looks for the child's exit code after that
    std::chrono::milliseconds poll{50};           // between those looks, and between the polls of `stop`
    std::chrono::milliseconds connect{2000};      // a feed's connection attempt
    std::chrono::milliseconds local_grace{5000};  // a local feed's silent connection failures
    int local_retry_steps = 2;                    // steps of 100 ms between a local feed's attempts
    int remote_retry_steps = 20;                  // ... and a remote feed's (2 s)
    std::chrono::milliseconds retry_step{100};
};

// The socket address after the first "(listening on " of a stderr line, with
// the unspecified address made the loopback one.
std::optional<SocketAddr> parse_listening_addr(std::string_view line);

class ObserverProc : public std::enable_shared_from_this<ObserverProc> {
public:
    explicit ObserverProc(ObserverTimings timings = {}, LookupPlaces places = this_program_places())
        : timings_(timings), places_(std::move(places)) {}

    Result<ObserverStatus> start(const std::shared_ptr<AppHandle>& app, const host::ObserverOpts& opts);
    // `observer_stop` gives 8 s, the exit sequence 2 s.
    Status stop(std::chrono::milliseconds deadline);
    ObserverStatus status();
    bool is_running();

    // `observer_quit_writer`: "quit" to the child of run `run`, once.
    void quit_writer(std::uint64_t run);

    const ObserverTimings& timings() const { return timings_; }

private:
    bool is_running_locked() REQUIRES(mu_);
    void watch(std::shared_ptr<AppHandle> app, ObserverQueue::Receiver queue, std::uint64_t run);
    std::optional<int> exit_code_of(std::uint64_t run);

    const ObserverTimings timings_;
    const LookupPlaces places_;
    Mutex mu_;
    ChildSlot child_ GUARDED_BY(mu_);
    std::string binary_ GUARDED_BY(mu_);
    std::vector<std::string> args_ GUARDED_BY(mu_);
    std::shared_ptr<std::atomic<bool>> demo_stop_ GUARDED_BY(mu_);
    std::shared_ptr<FeedControl> remote_ GUARDED_BY(mu_);
    std::uint64_t run_ GUARDED_BY(mu_) = 0;
};

}  // namespace corvane::gui
