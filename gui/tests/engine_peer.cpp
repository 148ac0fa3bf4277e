#include "engine_peer.hpp"

#include <fmt/format.h>

#include "corvane/web/ws_handshake.hpp"

namespace corvane::gui::testing {
namespace {

// No event source: the status link is tested against the demo engine.
struct NoEvents : web::WebEvents {
    // A subscriber gets a working queue, but nothing here puts a message into it.
    web::Subscription subscribe() override {
        auto ends = web::make_client_queue(4);
        return {std::move(ends.receiver), {}, std::move(ends.sender)};
    }
    void on_message(const nlohmann::json&, const web::QueueSender&) override {}
};
// Has no endpoints and no files, so any useful answer has to come from a test's route.
struct NoApi : web::WebApi {
    std::vector<std::string> names() override { return {}; }
    Result<nlohmann::json> call(const std::string& name, const nlohmann::json&) override {
        return fail("no endpoint " + name);
    }
    web::DownloadResult recording(const std::string&) override { return web::DownloadError{404, "no such file"}; }
    web::DownloadResult log_file(const std::string&) override { return web::DownloadError{404, "no such file"}; }
};

}  // namespace

// Checks every 5 ms, so `done` must bear being called many times. The last call after the deadline
// catches a condition that came true during the final sleep, and gives one check even with a zero
// limit.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

std::string http_answer(int status, std::string_view body, std::optional<size_t> length,
                        std::string_view content_type) {
    // A `length` larger than the body makes a cut-off download: 600 bytes with a claimed 1000 end
    // 400 short when the connection closes.
    return fmt::format("HTTP/1.1 {} X\r\nContent-Type: {}\r\nContent-Length: {}\r\nConnection: close\r\n\r\n{}", status,
                       content_type, length.value_or(body.size()), body);
}

EnginePeer::Route EnginePeer::raw(std::string bytes, std::chrono::milliseconds delay) {
    // The route owns its bytes and doesn't use them up, so it can answer several requests.
    return [bytes = std::move(bytes), delay](web::HttpConnection& c) {
        if (delay.count()) std::this_thread::sleep_for(delay);
        (void)c.writer.write_all(bytes);  // the client may have given up on a slow answer
    };
}

EnginePeer::EnginePeer(const std::map<std::string, Route>& routes, const AudioScript& audio,
                       std::optional<std::string> token) {
    web::WebServerOptions options;
    options.name = "engine-peer";
    options.token = std::move(token);
    for (const auto& [path, route] : routes) {
        // The route is copied, since the caller's map may be a temporary. `this` is captured, so
        // the peer has to stay at one address; its mutex already rules out copies and moves.
        auto handler = std::make_shared<const web::EndpointHandler>(
            [this, route = route](const web::HttpRequest& request, web::HttpConnection connection) {
                std::string query;
                for (const auto& [k, v] : request.query)
                    query.append(query.empty() ? "" : "&").append(k).append("=").append(v);
                {
                    // The lock covers only the recording and is released before the route runs, so
                    // a route that holds its answer back doesn't block `seen()`.
                    std::lock_guard lock(mu_);
                    seen_.push_back({request.method, request.path, query, request.body});
                }
                route(connection);
                (void)connection.writer.shutdown();  // the answer ends with the connection
            });
        options.endpoints.push_back({path, std::move(handler)});
    }
    if (audio) {
        auto handler = std::make_shared<const web::EndpointHandler>(
            [audio](const web::HttpRequest& request, web::HttpConnection connection) {
                auto accepted = web::ws_accept(request);
                // The handshake gives either a refusal to send as a normal response or the bytes
                // of the accepting answer.
                if (auto* refusal = std::get_if<web::HttpResponse>(&accepted)) {
                    web::respond(connection, request, *refusal);
                    return;
                }
                if (!connection.writer.write_all(std::get<std::string>(accepted)).ok()) return;
                // The stream lives as long as the script; reads wait for the client.
                (void)connection.writer.set_read_timeout(std::chrono::seconds(10));
                audio(connection.writer, *connection.reader);
                (void)connection.writer.shutdown();
            });
        options.endpoints.push_back({"/audio", std::move(handler)});
    }
    auto started = web::start_web_server(std::move(options), std::make_shared<NoEvents>(), std::make_shared<NoApi>());
    // A constructor can't return an error. Throwing also keeps the destructor, which uses
    // `server_`, from running.
    if (!started.ok()) throw std::runtime_error(started.error());
    server_ = started->server;
    addr_ = started->address();
}

// Members are destroyed in reverse order, `seen_` and `mu_` before `server_`, so the server is
// stopped here while the state its handlers use still exists.
EnginePeer::~EnginePeer() { server_->stop(); }

std::vector<EnginePeer::Seen> EnginePeer::seen() {
    // Returns a copy, so the test can look at it while more requests arrive.
    std::lock_guard lock(mu_);
    return seen_;
}

}  // namespace corvane::gui::testing
