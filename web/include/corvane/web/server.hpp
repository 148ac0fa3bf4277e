// The connection server: one accept thread, one thread per connection, a limit
// on live connections and exactly one request per connection. It knows no
// routes: every request goes to the one handler its caller gives.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "corvane/io_error.hpp"
#include "corvane/socket.hpp"
#include "corvane/web/http_connection.hpp"

namespace corvane::web {

using namespace std::chrono_literals;

// Takes the request and owns its connection from then on: it answers, or keeps
// the socket for a stream. Called from many connection threads at once.
using Handler = std::function<void(HttpRequest, HttpConnection)>;

struct ServerTimeouts {
    // The whole request head and body must arrive within this, and no single
    // read may wait longer (the socket's receive time-out, kept for the handler).
    Duration receive = 15000ms;
    Duration send = 20000ms;
    // The send time-out of the 503 written when the server is full.
    Duration busy_send = 2000ms;
    // The pause after a failed accept.
    Duration accept_retry = 20ms;
    // After a refusal, how long the client's unread input is read and dropped
    // so that the close does not reset the connection under the answer.
    Duration refusal_drain = 2000ms;
};

// Live connections by id: a second descriptor of each, so that a stop can
// wake the thread that serves it.
using ConnectionTable = std::map<uint64_t, Socket>;

// Inserts the entry; a handle already held under the id is closed.
void register_connection(ConnectionTable& table, uint64_t id, Socket handle);

namespace detail {
struct ServerState;
}

// A running server. The server runs until its handle is dropped or stopped;
// stopping is for tests and destructors, not an operator's action.
class WebServer {
public:
    WebServer(WebServer&&) noexcept;
    WebServer& operator=(WebServer&&) noexcept;
    ~WebServer();

    const SocketAddr& local_addr() const { return local_; }
    // Connections that count toward the limit now.
    size_t live_connections() const;
    // Closes the listener, shuts every live connection down and waits (at most
    // `wait`) for the accept thread and the connection threads to end.
    void stop(Duration wait = 5s);

private:
    friend IoResult<WebServer> server_start(TcpListener, std::string, size_t, Handler, ServerTimeouts);
    WebServer(std::shared_ptr<detail::ServerState> state, SocketAddr local);

    std::shared_ptr<detail::ServerState> state_;
    SocketAddr local_;
};

// The threads of server `name`: the accept thread and the connection threads.
// A name of at most 11 bytes keeps both within the 15 bytes Linux keeps of a
// thread's name.
struct ServerThreadNames {
    std::string accept;  // name + "-acc"
    std::string conn;    // name + "-con"
};
ServerThreadNames server_thread_names(std::string_view name);

// The name of the program's own web server.
inline constexpr const char* kWebServerName = "corvane-web";

// Starts the accept thread; each connection runs on a thread of the pool
// (server_thread_names). The listener must be bound and listening. When
// `limit` connections are live, a new one gets 503 "too many connections\n"
// (on a thread of its own, at most kBusyAnswersMax at a time; beyond that the
// accept thread writes it and closes at once).
IoResult<WebServer> server_start(TcpListener listener, std::string name, size_t limit, Handler handler,
                                 ServerTimeouts timeouts = {});

// The 503 answers written and drained at once, each on a thread of its own.
inline constexpr int kBusyAnswersMax = 16;

}  // namespace corvane::web
