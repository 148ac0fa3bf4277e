// How the demo meets its clients on the web server: the event source for /ws
// and /events, and the small web API kept in memory.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "corvane/host/config.hpp"
#include "corvane/host/demo_feed.hpp"
#include "corvane/mutex.hpp"
#include "corvane/web/event_bus.hpp"
#include "corvane/web/web_server.hpp"

namespace corvane::host {

class DemoEventSource final : public web::WebEvents {
public:
    DemoEventSource(std::shared_ptr<SharedDemoState> state, std::shared_ptr<web::EventBus> bus, std::string ui_build);

    // Hello, history, the log backlog, the activity backlog; registered on the
    // bus under the state lock, so live messages follow the backlog.
    web::Subscription subscribe() override;
    void on_message(const nlohmann::json& message, const web::QueueSender& reply) override;

private:
    std::shared_ptr<SharedDemoState> state_;
    std::shared_ptr<web::EventBus> bus_;
    std::string ui_build_;
};

// A client's request, as the event source handles it: "host" and "tune" are
// taken, any other command is answered "demo: not taken". The messages it
// causes are returned for publishing; `reply` receives the one reply, if any.
struct ClientReply {
    nlohmann::json id;  // null: nothing is sent
    std::string cmd;
    bool ok = false;
    std::string text;
};
struct ClientOutcome {
    DemoOut publish;
    std::optional<ClientReply> reply;
};
ClientOutcome demo_client_message(DemoState& s, const nlohmann::json& message);

// The 11 API names, in the order the UI hints list them.
const std::vector<std::string>& demo_api_commands();

class DemoApi final : public web::WebApi {
public:
    explicit DemoApi(std::string ui_build);

    std::vector<std::string> names() override { return demo_api_commands(); }
    Result<nlohmann::json> call(const std::string& name, const nlohmann::json& args) override;
    web::DownloadResult recording(const std::string& file_name) override;
    web::DownloadResult log_file(const std::string& file_name) override;

private:
    Config copy_config();
    std::string ui_build_;
    Mutex mu_;  // never taken with the state lock
    Config config_ GUARDED_BY(mu_);
};

}  // namespace corvane::host
