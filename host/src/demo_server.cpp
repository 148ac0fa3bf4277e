#include "corvane/host/demo_server.hpp"

#include <chrono>
#include <thread>

#include "corvane/fm/level.hpp"
#include "corvane/host/demo_clients.hpp"
#include "corvane/host/demo_tables.hpp"
#include "corvane/log/log.hpp"
#include "corvane/thread.hpp"
#include "corvane/web/server.hpp"

namespace corvane::host {
namespace {

// The feed thread is detached; stopping waits for it, within a deadline, so
// that what it reads (the tables built once for the process) is never taken
// away under it when the process ends.
constexpr std::chrono::milliseconds kFeedEndLimit{3000};

void await_feed_end(const std::atomic<bool>& ended) {
    auto deadline = std::chrono::steady_clock::now() + kFeedEndLimit;
    while (!ended.load()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            CV_WARN("corvane_host::demo", "the demo feed did not end within {} ms", kFeedEndLimit.count());
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace

DemoServer::DemoServer(web::StartedWebServer web, std::shared_ptr<std::atomic<bool>> stop,
                       std::shared_ptr<std::atomic<bool>> feed_ended, std::shared_ptr<SharedDemoState> state)
    : web_(std::move(web)), stop_(std::move(stop)), feed_ended_(std::move(feed_ended)), state_(std::move(state)) {}

DemoServer::~DemoServer() { stop(); }

void DemoServer::stop() {
    stop_->store(true);
    if (web_.server) web_.server->stop();
    await_feed_end(*feed_ended_);
}

Result<DemoHandle> demo_server_start(const std::string& bind, uint16_t port, std::optional<std::string> token,
                                     DemoMode mode, const DemoStartOptions& options) {
    auto shared = std::make_shared<SharedDemoState>();
    {
        // Nobody can be subscribed yet: the start tick's messages stay only in
        // the backlogs.
        MutexLock lock(shared->mu);
        shared->state = make_demo_state(mode);
        DemoOut out;
        demo_tick(shared->state, 0, out);
    }
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto ended = std::make_shared<std::atomic<bool>>(false);
    auto bus = std::make_shared<web::EventBus>();

    const bool hf = demo_is_hf(mode);
    auto thread = spawn_thread("corvane-demo", [stop, shared, bus, ended, hf, period = options.period] {
        struct MarkEnded {
            std::atomic<bool>& flag;
            ~MarkEnded() { flag.store(true); }
        } mark{*ended};
        if (hf) {
            // The HF tables are built on first use; building them here, outside
            // the state lock, keeps that cost out of the scripted passes.
            (void)demo_hf_level(2300, 1);
            (void)demo_hf_level(500, 1);
        }
        demo_feed_loop(stop, shared, bus, period);
    });
    if (!thread.ok()) return std::move(thread).take_error();
    thread->detach();  // ends by itself within one pass once `stop` is set

    auto events = std::make_shared<DemoEventSource>(shared, bus, options.ui_build);
    auto api = std::make_shared<DemoApi>(options.ui_build);
    web::WebServerOptions wo;
    wo.bind = bind;
    wo.port = port;
    wo.name = "demo status port";
    wo.token = std::move(token);
    wo.require_token = true;
    auto web = web::start_web_server(std::move(wo), events, api);
    if (!web.ok()) {
        // A demo that serves nothing must not leave its feed running.
        stop->store(true);
        await_feed_end(*ended);
        return std::move(web).take_error();
    }
    CV_INFO("corvane_host::demo", "demo engine on {}", web->address());
    return std::make_shared<DemoServer>(std::move(web.value()), stop, ended, shared);
}

Result<DemoHandle> demo_server_start_mode(DemoMode mode, const DemoStartOptions& options) {
    return demo_server_start("127.0.0.1", 0, std::nullopt, mode, options);
}

Result<DemoHandle> demo_server_start_hf(const DemoStartOptions& options) {
    return demo_server_start_mode(DemoMode::Hf, options);
}

std::optional<DemoMode> demo_fm_mode(std::string_view text) {
    switch (fm::parse_fm_bandwidth(text)) {
        case fm::FmBandwidth::narrow: return DemoMode::FmNarrow;
        case fm::FmBandwidth::wide: return DemoMode::FmWide;
        default: return std::nullopt;
    }
}

}  // namespace corvane::host
