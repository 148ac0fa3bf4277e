#include "corvane/web/http_connection.hpp"

namespace corvane::web {

void respond(HttpConnection& connection, const HttpRequest& request, const HttpResponse& response) {
    // A client that left before its answer has nobody to tell; the connection ends with it.
    (void)write_response(response, connection.writer, request.method == "HEAD");
}

}  // namespace corvane::web
