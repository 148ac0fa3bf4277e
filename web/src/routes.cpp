/*
 * Sends one parsed request to the code that answers it. The order of the tests is the rule to
 * keep: static files come first and need no token, check_access then guards everything below it,
 * the registered endpoints follow, and the built-in paths come last, with 404 for what is left.
 * Each branch answers or hands the connection on, then returns.
 */
#include "corvane/web/routes.hpp"

#include "corvane/web/sse.hpp"
#include "corvane/web/static_ui.hpp"
#include "corvane/web/ws_events.hpp"

namespace corvane::web {

bool is_get_or_head(std::string_view method) { return method == "GET" || method == "HEAD"; }

void dispatch_request(const DispatchState& state, HttpRequest request, HttpConnection connection) {
    // The front-end's files are public: a browser loads the page first and
    // presents the token with what the page asks afterwards.
    if (std::optional<HttpResponse> file = serve_static_ui(request)) {
        respond(connection, request, *file);
        return;
    }
    if (std::optional<HttpResponse> refusal = check_access(state.policy, request, connection.peer)) {
        respond(connection, request, *refusal);
        return;
    }
    for (const Endpoint& e : state.endpoints) {
        // An endpoint with a matching path but no handler is passed over, so a built-in path can
        // still take the request. Because endpoints are tried first, one registered as "/ws"
        // replaces the built-in stream. Request and connection are moved away in the call, so
        // neither may be used after it.
        if (e.path == request.path && e.handler) {
            (*e.handler)(std::move(request), std::move(connection));
            return;
        }
    }

    const std::string& path = request.path;
    if (path == "/ws") {
        Subscription sub = state.events->subscribe();
        serve_ws_events(request, std::move(connection), std::move(sub), *state.events, state.times);
        return;
    }
    if (path == "/events") {
        if (!is_get_or_head(request.method)) {
            respond(connection, request, response_with_header(text_response(405, "GET only\n"), "Allow", "GET"));
            return;
        }
        Subscription sub = state.events->subscribe();
        // Only the bus keeps a sending end: the stream ends when the bus drops it.
        sub.sender.reset();
        serve_events(request, std::move(connection), std::move(sub.receiver), std::move(sub.backlog), state.times);
        return;
    }
    if (path.starts_with("/api/")) {
        respond(connection, request,
                serve_api_call(*state.api, std::string_view(path).substr(5), request.method, request.body));
        return;
    }
    if (path.starts_with("/recordings/")) {
        serve_download(request, connection, *state.api, path.substr(12), DownloadKind::Recording);
        return;
    }
    if (path.starts_with("/logs/")) {
        serve_download(request, connection, *state.api, path.substr(6), DownloadKind::LogFile);
        return;
    }
    respond(connection, request, text_response(404, "not found\n"));
}

}  // namespace corvane::web
