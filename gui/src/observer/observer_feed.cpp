#include "corvane/gui/observer_feed.hpp"

#include <fmt/format.h>

#include <thread>

#include "corvane/base/text.hpp"
#include "corvane/gui/detached_thread.hpp"
#include "corvane/log/log.hpp"
#include "corvane/web/buf_reader.hpp"
#include "corvane/web/client_json.hpp"
#include "corvane/web/http_client.hpp"

namespace corvane::gui {
namespace {

nlohmann::json notice(std::string text) {
    nlohmann::json m = nlohmann::json::object();
    m["text"] = std::move(text);
    m["type"] = "stderr";
    return m;
}

enum class Body { Ended, QueueGone };

// Queues every JSON line of the body until the stream ends. A line nested
// deeper than the status link takes is dropped: the watcher and the window
// copy and write what they get by recursion, and a 120 KB line 60,000 levels
// deep would take the program down. The first such line of a stream is told
// once.
Body read_body(FeedStart& f, web::BufReader& reader) {
    std::string line;
    bool told_too_deep = false;
    for (;;) {
        line.clear();
        auto n = reader.read_until('\n', line, kMaxFeedLine);
        if (!n.ok() || *n == 0) return Body::Ended;
        if (line.back() != '\n') {
            // Cut at the cap (or the stream ended inside a line): either way
            // what follows cannot be framed any more.
            if (line.size() >= kMaxFeedLine) return Body::Ended;
        } else {
            line.pop_back();
            if (!line.empty() && line.back() == '\r') line.pop_back();
        }
        if (!text::valid_utf8(line)) return Body::Ended;
        if (text::trim(line).empty()) continue;
        auto parsed = web::parse_bounded_json(line);
        if (!parsed.ok()) {
            if (parsed.error() == web::kJsonTooDeep && !told_too_deep) {
                told_too_deep = true;
                if (!f.queue.send(
                        notice(fmt::format("{}: a feed line {} was dropped; any more are dropped without notice",
                                           f.addr.authority, web::kJsonTooDeep))))
                    return Body::QueueGone;
            }
            continue;
        }
        nlohmann::json value = std::move(parsed).value();
        if (value.is_object() && value.contains("type") && value["type"] == "finished" && f.finished) f.finished();
        if (!f.queue.send(std::move(value))) return Body::QueueGone;
    }
}

}  // namespace

void observer_feed(FeedStart f) {
    const auto started = std::chrono::steady_clock::now();
    const std::string& who = f.addr.authority;
    bool first = true;
    auto running = [&] { return f.control->running.load(); };
    while (running()) {
        auto conn = web::connect_with_timeout(f.addr, f.timings.connect);
        bool retry = true;
        if (!conn.ok()) {
            if (!f.remote) {
                if (std::chrono::steady_clock::now() - started > f.timings.local_grace) {
                    f.queue.send(notice(fmt::format("{}: {}", who, conn.error())));
                    break;
                }
            } else if (first) {
                f.queue.send(notice(fmt::format("{}: {}; retrying every 2 s", who, conn.error())));
            }
        } else {
            Socket sock = std::move(conn).value();
            {
                MutexLock lock(f.control->mu);
                auto second = sock.try_clone();
                f.control->socket.reset();
                if (second.ok()) f.control->socket = std::move(second).value();
            }
            // A stop that came while connecting found no socket to shut down:
            // the connection made after it must not stream on.
            if (!running()) break;
            std::string request =
                fmt::format("GET {} HTTP/1.1\r\nHost: {}\r\nAccept: application/x-ndjson\r\nConnection: close\r\n\r\n",
                            web::path_with_token(f.addr, "/events?format=ndjson"), who);
            auto wrote = sock.write_all(request);
            web::BufReader reader(std::make_unique<Socket>(std::move(sock)));
            IoResult<web::HttpResponse> head = wrote.ok() ? web::read_response_head(reader)
                                                          : IoResult<web::HttpResponse>(std::move(wrote).take_error());
            if (!head.ok()) {
                f.queue.send(notice(context(who, head.failure()).text));
                retry = f.remote;
            } else if (head->status == 200) {
                if (!f.queue.send(nlohmann::json{{"type", "reset"}})) return;
                if (read_body(f, reader) == Body::QueueGone) return;
                if (f.remote) f.queue.send(notice(fmt::format("{}: the feed ended; reconnecting", who)));
                else retry = false;
            } else {
                f.queue.send(notice(fmt::format(
                    "{}: HTTP {}: {}", who, head->status,
                    head->status == 401 ? "needs its token (http://HOST:PORT/?token=TOKEN)" : "refused this app")));
                retry = f.remote;
            }
        }
        if (!retry) break;
        int steps = f.remote ? f.timings.remote_retry_steps : f.timings.local_retry_steps;
        for (int i = 0; i < steps && running(); ++i) std::this_thread::sleep_for(f.timings.retry_step);
        first = false;
    }
    f.control->running.store(false);
    {
        MutexLock lock(f.control->mu);
        f.control->socket.reset();
    }
    f.queue.end();
}

void start_observer_feed(FeedStart feed) {
    spawn_detached("corvane-obsfeed", "corvane::observer",
                   [f = std::move(feed)]() mutable { observer_feed(std::move(f)); });
}

}  // namespace corvane::gui
