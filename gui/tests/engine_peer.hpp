// A stand-in for the engine's web port, built on our own web server, for what
// the demo engine does not serve: the web API with any status and body,
// downloads (whole, cut off, without a length, slow), and `/audio`.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "corvane/web/buf_reader.hpp"
#include "corvane/web/http_connection.hpp"
#include "corvane/web/web_server.hpp"

namespace corvane::gui::testing {

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::milliseconds(15000));

// The raw bytes of an HTTP answer with a Content-Length (or `length` claimed).
std::string http_answer(int status, std::string_view body, std::optional<size_t> length = std::nullopt,
                        std::string_view content_type = "application/json");

class EnginePeer {
public:
    // Answers a request on its own connection; the connection closes after it.
    using Route = std::function<void(web::HttpConnection&)>;
    // An `/audio` script, run after the handshake on the stream's two ends.
    using AudioScript = std::function<void(Socket& out, web::BufReader& in)>;

    struct Seen {
        std::string method, path, target_query, body;
    };

    EnginePeer(const std::map<std::string, Route>& routes, const AudioScript& audio = nullptr,
               std::optional<std::string> token = std::nullopt);
    ~EnginePeer();

    const std::string& addr() const { return addr_; }
    // Every request that reached a route, in order.
    std::vector<Seen> seen();

    // A route that writes these bytes as they are, then closes.
    static Route raw(std::string bytes, std::chrono::milliseconds delay = std::chrono::milliseconds(0));

private:
    std::shared_ptr<web::WebServer> server_;
    std::string addr_;
    std::mutex mu_;
    std::vector<Seen> seen_;
};

}  // namespace corvane::gui::testing
