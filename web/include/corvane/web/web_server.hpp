// The built-in web server: what its user (the demo engine) supplies and what
// it gets back. The user gives an event source (`WebEvents`) for /ws and
// /events and an API (`WebApi`) for /api/, /recordings/ and /logs/; both are
// called from several connection threads at once and must be safe for that.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "corvane/base/result.hpp"
#include "corvane/web/event_bus.hpp"
#include "corvane/web/server.hpp"
#include "corvane/web/stream.hpp"

namespace corvane::web {

// What `WebEvents::subscribe` answers for one new event client.
struct Subscription {
    QueueReceiver receiver;        // the client's bounded queue
    std::vector<Message> backlog;  // sent first, in order, before anything queued
    QueueSender sender;            // the same queue, for messages to this client alone
};

class WebEvents {
public:
    virtual ~WebEvents() = default;
    // Called once for every new client of /ws and of /events.
    virtual Subscription subscribe() = 0;
    // One JSON value a /ws client sent (texts that are not JSON never get
    // here); `reply` reaches that client alone (see publish_reply).
    virtual void on_message(const nlohmann::json& message, const QueueSender& reply) = 0;
};

// One file to send as a download. The name is offered to the browser after
// sanitize_download_name; content type and headers go into the response head,
// so they must not hold CR or LF (a file whose head would is refused with 500).
struct DownloadFile {
    std::string name;
    std::string content_type;
    std::vector<std::pair<std::string, std::string>> headers;
    std::unique_ptr<std::istream> file;  // owned; released when the answer is done
    std::uint64_t length = 0;            // sent as the Content-Length
};

struct DownloadError {
    std::uint16_t status = 404;
    std::string message;
};

using DownloadResult = std::variant<DownloadFile, DownloadError>;

class WebApi {
public:
    virtual ~WebApi() = default;
    // The API names the server answers under /api/.
    virtual std::vector<std::string> names() = 0;
    // `args` is always a JSON object.
    virtual Result<nlohmann::json> call(const std::string& name, const nlohmann::json& args) = 0;
    // The file name as it was in the decoded path. The server has already
    // answered 400 for one that is not a plain file name (is_safe_file_name:
    // "/", "\", "..", NUL, control characters); which of the rest exist is
    // the implementation's own choice.
    virtual DownloadResult recording(const std::string& file_name) = 0;
    virtual DownloadResult log_file(const std::string& file_name) = 0;
};

// An extra route of the user: the whole request path, compared exactly; the
// handler gets the request and its connection, and answers on that.
using EndpointHandler = Handler;
struct Endpoint {
    std::string path;
    std::shared_ptr<const EndpointHandler> handler;
};

struct WebServerOptions {
    std::string bind;                  // empty means "127.0.0.1"
    std::uint16_t port = 0;            // 0: chosen by the system
    std::string name;                  // display name, e.g. "demo status port"
    std::optional<std::string> token;  // absent or empty: no token
    bool require_token = false;        // refuse a network-reachable bind without a token
    std::vector<Endpoint> endpoints;   // tried before the built-in routes
    // Limits of the connections and of the event streams; tests shorten them.
    ServerTimeouts server_timeouts;
    StreamTimes stream_times;
};

// The running server: it serves while `server` is held (its `stop` is for tests).
struct StartedWebServer {
    std::shared_ptr<WebServer> server;
    std::string host;                         // bound address, e.g. "127.0.0.1" or "::1"
    std::uint16_t port = 0;                   // bound port (the real one when 0 was asked)
    std::optional<std::string> startup_line;  // exposure line; absent for a loopback bind

    // "127.0.0.1:PORT", "[::1]:PORT": the address a client connects to.
    std::string address() const;
};

// Checks the bind address and its exposure, binds, starts the accept thread.
Result<StartedWebServer> start_web_server(WebServerOptions options, std::shared_ptr<WebEvents> events,
                                          std::shared_ptr<WebApi> api);

// Printable ASCII without double quotes or backslashes, one "_" per other
// code point: the form a file name takes in Content-Disposition.
std::string sanitize_download_name(std::string_view name);

// A name that may be looked up as a file in one folder: not empty, no "/",
// "\", "..", NUL or control characters.
bool is_safe_file_name(std::string_view name);

}  // namespace corvane::web
