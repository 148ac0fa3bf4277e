// The connection a request came on, handed to a route beside the request. A
// route that answers once calls `respond`; one that keeps the socket (a
// WebSocket, an event stream, a download) reads and writes through it itself.
//
//     void route(HttpRequest request, HttpConnection connection) {
//         respond(connection, request, text_response(200, "hello\n"));
//     }
#pragma once

#include <memory>

#include "corvane/socket.hpp"
#include "corvane/web/buf_reader.hpp"
#include "corvane/web/http_message.hpp"

namespace corvane::web {

struct HttpConnection {
    SocketAddr peer;
    // The reader that read the request; it may hold the bytes that follow it.
    std::unique_ptr<BufReader> reader;
    // A second descriptor of the connection, for the answer.
    Socket writer;
};

// Writes the response on the connection; head only for the method "HEAD".
// Errors are ignored.
void respond(HttpConnection& connection, const HttpRequest& request, const HttpResponse& response);

}  // namespace corvane::web
