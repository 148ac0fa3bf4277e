// The built-in web server's routes, tried in a fixed order for every request:
// front-end files, access policy, the user's endpoints, /ws, /events, /api/,
// /recordings/, /logs/, and "not found".
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/web/access.hpp"
#include "corvane/web/http_connection.hpp"
#include "corvane/web/stream.hpp"
#include "corvane/web/web_server.hpp"

namespace corvane::web {

// Built once at the start and read-only afterwards; shared by every connection thread.
struct DispatchState {
    std::vector<Endpoint> endpoints;
    AccessPolicy policy;
    std::shared_ptr<WebEvents> events;
    std::shared_ptr<WebApi> api;
    StreamTimes times;
};

// Consumes the request and its connection, and answers on it.
void dispatch_request(const DispatchState& state, HttpRequest request, HttpConnection connection);

// The method is exactly "GET" or exactly "HEAD".
bool is_get_or_head(std::string_view method);

// {"error": message} as application/json with "Cache-Control: no-store".
HttpResponse json_error_response(uint16_t status, std::string_view message);

// /api/NAME: 404 for an unknown name, 405 for a method other than GET or POST,
// 400 for arguments that are not a JSON object or a call that fails.
HttpResponse serve_api_call(WebApi& api, std::string_view name, std::string_view method, std::string_view body);

enum class DownloadKind { Recording, LogFile };

// /recordings/NAME and /logs/NAME: the file streamed in pieces of 8192 bytes.
void serve_download(const HttpRequest& request, HttpConnection& connection, WebApi& api, const std::string& file_name,
                    DownloadKind kind);
inline void serve_log_download(const HttpRequest& request, HttpConnection& connection, WebApi& api,
                               const std::string& file_name) {
    serve_download(request, connection, api, file_name, DownloadKind::LogFile);
}

}  // namespace corvane::web
