// A built-in web server with the test event source and API, for the tests
// that drive it with real clients (curl, python3-websockets, node ws,
// Chromium) and for the benchmark. Prints "listening on ADDRESS" and serves
// until its standard input closes.
//
//   --publish-rate N     publish N numbered messages a second (0: none)
//   --publish-type T     their "type" (default "log", which is never coalesced)
//   --queue N            capacity of each client queue (default 4096)
//   --idle-ms N          ping / keep-alive period (default 15000)
//   --static-body TEXT   answer GET /static with these bytes (for wrk)
//   --publish-batch N    messages per published batch at the rate (default 1)
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include "corvane/thread.hpp"
#include "corvane/web/http_message.hpp"
#include "corvane/web/static_ui.hpp"
#include "web_fixture.hpp"

using namespace corvane;
using namespace corvane::web;

namespace {

const char* kTestPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>web test</title></head>
<body><p>web test page</p></body></html>
)";

}  // namespace

int main(int argc, char** argv) {
    double rate = 0;
    size_t queue = kClientQueueCapacity, batch = 1;
    long idle_ms = 15000;
    std::string static_body, type = "log";
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string k = argv[i], v = argv[i + 1];
        if (k == "--publish-rate") rate = std::stod(v);
        else if (k == "--queue") queue = std::stoul(v);
        else if (k == "--idle-ms") idle_ms = std::stol(v);
        else if (k == "--static-body") static_body = v;
        else if (k == "--publish-batch") batch = std::stoul(v);
        else if (k == "--publish-type") type = v;
        else {
            std::cerr << "unknown option " << k << "\n";
            return 2;
        }
    }

    auto events = std::make_shared<testing::TestEvents>(queue);
    auto api = std::make_shared<testing::TestApi>(events);
    api->recordings["hello.txt"] = {"hello \"world\".txt", "hello\n", 6, "text/plain; charset=utf-8", {}};

    // Stands in for the front-end's file route: a page of the server's own
    // origin, from which a browser may open /ws and /events.
    set_static_ui_provider([static_body](const HttpRequest& r) -> std::optional<HttpResponse> {
        if (r.method != "GET" && r.method != "HEAD") return std::nullopt;
        if (r.path == "/test.html") return response_new(200, "text/html; charset=utf-8", kTestPage);
        if (r.path == "/static" && !static_body.empty()) return response_new(200, "text/plain", static_body);
        return std::nullopt;
    });

    WebServerOptions o;
    o.bind = "127.0.0.1";
    o.name = "test status port";
    o.require_token = true;
    o.stream_times.idle = std::chrono::milliseconds(idle_ms);
    auto started = start_web_server(std::move(o), events, api);
    if (!started) {
        std::cerr << started.error() << "\n";
        return 1;
    }
    std::cout << "listening on " << started->address() << std::endl;

    std::atomic<bool> stop{false};
    std::thread publisher;
    if (rate > 0) {
        publisher = std::thread([&] {
            using Clock = std::chrono::steady_clock;
            const auto period = std::chrono::nanoseconds(static_cast<int64_t>(1e9 * batch / rate));
            auto next = Clock::now();
            while (!stop) {
                next += period;
                std::this_thread::sleep_until(next);
                events->publish_numbered(batch, type);
            }
        });
    }

    char buf[256];
    while (::read(0, buf, sizeof buf) > 0) {}
    stop = true;
    if (publisher.joinable()) publisher.join();
    started->server->stop(std::chrono::seconds(1));
    return 0;
}
