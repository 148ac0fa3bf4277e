// Small helpers for the web tests: raw clients, shell commands, a local listener.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "corvane/socket.hpp"
#include "corvane/web/http_connection.hpp"

namespace corvane::web::testing {

TcpListener local_listener();
Socket raw_connect(const SocketAddr& addr);
// Everything the peer sends until it closes, or until `limit` passes.
std::string read_until_close(Socket& s, std::chrono::milliseconds limit = std::chrono::milliseconds(5000));
// Sends the bytes and reads the whole answer.
std::string exchange(const SocketAddr& addr, const std::string& bytes);

struct CommandResult {
    int status;  // the exit status, -1 when it could not run
    std::string output;
};
// Runs a shell command, collecting its standard output.
CommandResult run_command(const std::string& command);
// The folder of this test source's area (web/tests), for scripts beside it.
std::string tests_dir();

// A peer program whose output is read line by line; bounded by `timeout`
// seconds of the coreutils command of that name.
class PeerProcess {
public:
    explicit PeerProcess(const std::string& command, int timeout_s = 25);
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;
    // The next line without its line feed; empty at the end.
    std::string read_line();
    // Everything left, then the exit status.
    std::string read_rest();
    int wait();

private:
    FILE* pipe_ = nullptr;
    int status_ = -1;
};

// Accepts one connection, reads the request head (to its empty line), answers
// with fixed bytes and closes. `answer` may use the head (for an accept key).
class OneShotServer {
public:
    explicit OneShotServer(std::function<std::string(const std::string& head)> answer, bool keep_open = false);
    ~OneShotServer();
    SocketAddr addr() const { return addr_; }
    std::string authority() const { return addr_.to_string(); }
    // The request as received: the head and the body its Content-Length announces.
    std::string request();

private:
    TcpListener listener_;
    SocketAddr addr_;
    std::thread thread_;
    std::mutex mu_;
    std::string request_;
};

// A WebSocket echo route made of the layer's pieces: text and binary come
// back, pings get their pong, a close gets close 1000.
void serve_ws_echo(const HttpRequest& request, HttpConnection connection);

}  // namespace corvane::web::testing
