// The front-end route of the built-in web server, from the same answer the
// window's scheme gives.
#include "corvane/web/http_message.hpp"
#include "corvane/web/static_ui.hpp"
#include "corvane/web/ui_assets.hpp"

namespace corvane::web {

void install_static_ui_provider() {
    web::set_static_ui_provider([](const web::HttpRequest& request) -> std::optional<web::HttpResponse> {
        auto answer = serve_static_ui(request.method, request.path, web::request_header(request, "host"));
        if (!answer) return std::nullopt;
        web::HttpResponse r =
            web::response_new(static_cast<uint16_t>(answer->status), answer->content_type,
                              std::string(reinterpret_cast<const char*>(answer->body.data()), answer->body.size()));
        r.headers.insert(r.headers.end(), answer->headers.begin(), answer->headers.end());
        return r;
    });
}

}  // namespace corvane::web
