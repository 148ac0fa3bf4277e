// Starting and holding the demo engine: the simulated engine served on the
// built-in web server (/ws, /events, /api/...) with its feed thread.
//
//   auto demo = TRY(demo_server_start_mode(DemoMode::Hf, {.ui_build = ...}));
//   std::string addr = demo->address();  // "127.0.0.1:PORT", the engine address
//
// Holding the returned handle keeps the feed thread and the web server alive;
// dropping the last copy (or `stop`) ends both.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "corvane/base/result.hpp"
#include "corvane/host/demo_feed.hpp"
#include "corvane/host/demo_state.hpp"
#include "corvane/web/event_bus.hpp"
#include "corvane/web/web_server.hpp"

namespace corvane::host {

struct DemoStartOptions {
    // The id of the front-end files the server offers (the hello's and the
    // UI hints' "ui_build"); the shell passes its embedded assets' id.
    std::string ui_build;
    // The feed's pass period; tests and benchmarks keep the default.
    std::chrono::milliseconds period{50};
};

class DemoServer {
public:
    DemoServer(web::StartedWebServer web, std::shared_ptr<std::atomic<bool>> stop,
               std::shared_ptr<std::atomic<bool>> feed_ended, std::shared_ptr<SharedDemoState> state);
    DemoServer(const DemoServer&) = delete;
    DemoServer& operator=(const DemoServer&) = delete;
    ~DemoServer();

    // The address a client connects to: "127.0.0.1:PORT".
    std::string address() const { return web_.address(); }
    uint16_t port() const { return web_.port; }
    // Ends the feed thread (within one pass) and stops the web server.
    void stop();
    // The feed thread has returned.
    bool feed_ended() const { return feed_ended_->load(); }
    // The shared state, for tests that look inside.
    const std::shared_ptr<SharedDemoState>& state() const { return state_; }

private:
    web::StartedWebServer web_;
    std::shared_ptr<std::atomic<bool>> stop_;
    std::shared_ptr<std::atomic<bool>> feed_ended_;
    std::shared_ptr<SharedDemoState> state_;
};

using DemoHandle = std::shared_ptr<DemoServer>;

// Builds the state, runs the start tick, starts the feed thread "corvane-demo"
// and then the web server ("demo status port", refusing a network-reachable
// bind without a token). When the server does not start, the feed thread is
// stopped and the server's error returned.
Result<DemoHandle> demo_server_start(const std::string& bind, uint16_t port, std::optional<std::string> token,
                                     DemoMode mode, const DemoStartOptions& options = {});

// The shell's start: 127.0.0.1, a port chosen by the system, no token.
Result<DemoHandle> demo_server_start_mode(DemoMode mode, const DemoStartOptions& options = {});
Result<DemoHandle> demo_server_start_hf(const DemoStartOptions& options = {});

// The demo mode for the text after "--demo-fm=" (n, nbfm, narrow / w, wide,
// wbfm, any ASCII case); none for anything else.
std::optional<DemoMode> demo_fm_mode(std::string_view text);

}  // namespace corvane::host
