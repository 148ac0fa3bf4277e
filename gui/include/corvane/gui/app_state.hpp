// `App`: the shell's own state. No outer lock: each field guards itself. Lock
// order: `addr` before `demo`, never the reverse.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "corvane/base/result.hpp"
#include "corvane/mutex.hpp"

namespace corvane::host {
class DemoServer;
}

namespace corvane::gui {

// A running demo engine and the address it serves on. Holding `server` keeps
// the demo's feed thread and web server alive.
struct RunningDemo {
    std::shared_ptr<host::DemoServer> server;
    std::string addr;  // "127.0.0.1:54321"
};

class App {
public:
    App(std::string addr, std::optional<RunningDemo> demo) : addr_(std::move(addr)), demo_(std::move(demo)) {}

    std::string addr() const {
        MutexLock lock(addr_mu_);
        return addr_;
    }

    std::optional<RunningDemo> demo() const {
        MutexLock lock(demo_mu_);
        return demo_;
    }
    // Once set the demo stays until the process ends.
    void set_demo(RunningDemo demo) {
        MutexLock lock(demo_mu_);
        if (!demo_) demo_ = std::move(demo);
    }
    // The running demo's address, or `start()`'s demo kept and its address;
    // under the demo lock, so two starts cannot race. A failed start leaves
    // the demo empty and answers the start's error.
    template <class Start>
    Result<std::string> demo_or_start(Start start) {
        MutexLock lock(demo_mu_);
        if (!demo_) {
            Result<RunningDemo> started = start();
            if (!started.ok()) return std::move(started).take_error();
            demo_ = std::move(started).value();
        }
        return demo_->addr;
    }

    std::atomic<bool> close_to_tray{false};
    std::atomic<bool> tray{false};  // a tray host shows the indicator

private:
    mutable Mutex addr_mu_;
    std::string addr_ GUARDED_BY(addr_mu_);  // never changed after start-up
    mutable Mutex demo_mu_;
    std::optional<RunningDemo> demo_ GUARDED_BY(demo_mu_);
};

}  // namespace corvane::gui
