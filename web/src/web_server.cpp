/*
 * Starts the web server from its options: checks them, binds the listener, builds the state shared
 * by requests, and hands both to server_start. Each step returns its error at once, and the
 * address and exposure checks come before the bind, so a refused configuration never opens a port.
 */
#include "corvane/web/web_server.hpp"

#include "corvane/web/access.hpp"
#include "corvane/web/bind_addr.hpp"
#include "corvane/web/routes.hpp"
#include "corvane/web/server.hpp"

namespace corvane::web {

namespace {

constexpr size_t kConnectionLimit = 64;

}  // namespace

std::string StartedWebServer::address() const {
    // An IPv6 host needs brackets to set its colons apart from the port's: "::1" with port 80
    // gives "[::1]:80".
    if (host.find(':') != std::string::npos) return "[" + host + "]:" + std::to_string(port);
    return host + ":" + std::to_string(port);
}

Result<StartedWebServer> start_web_server(WebServerOptions options, std::shared_ptr<WebEvents> events,
                                          std::shared_ptr<WebApi> api) {
    if (!events || !api) return fail("the web server needs an event source and an API");
    // An empty token counts as none, and this must come before the exposure check and the access
    // policy, which both read it.
    if (options.token && options.token->empty()) options.token.reset();

    const SocketAddr addr = TRY(parse_bind_addr(options.bind, options.port));
    std::optional<std::string> line = TRY(describe_exposure(options.name, addr, options.token, options.require_token));

    auto listener = TcpListener::bind(addr);
    if (!listener) return fail(options.name + " " + addr.to_string() + ": " + listener.error());
    // The address is read back from the socket because a requested port of 0 lets the system
    // choose one; the policy and the reported port use the real value.
    auto local = listener->local_addr();
    if (!local) return fail(local.error());

    auto state = std::make_shared<DispatchState>(DispatchState{
        std::move(options.endpoints),
        access_policy_new(options.token, *local),
        std::move(events),
        std::move(api),
        options.stream_times,
    });
    auto server = server_start(
        std::move(*listener), kWebServerName, kConnectionLimit,
        [state](HttpRequest request, HttpConnection connection) {
            dispatch_request(*state, std::move(request), std::move(connection));
        },
        options.server_timeouts);
    if (!server) return fail(server.error());

    StartedWebServer started;
    started.host = local->ip_string();
    started.port = local->port();
    started.startup_line = std::move(line);
    started.server = std::make_shared<WebServer>(std::move(*server));
    return started;
}

}  // namespace corvane::web
