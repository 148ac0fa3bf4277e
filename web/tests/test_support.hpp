// Small helpers for the web tests: raw clients, shell commands, a local listener.
#pragma once

#include <chrono>
#include <string>

#include "corvane/socket.hpp"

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

}  // namespace corvane::web::testing
