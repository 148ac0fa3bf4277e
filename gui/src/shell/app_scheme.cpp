/*
 * Serves the front-end files to the web view under the corvane scheme, without a network port.
 * Each request is checked for its origin, its path is decoded, and web::ui_static_answer picks the
 * file and headers; whatever does not pass gets the same plain 404. The policy text given at
 * registration reaches each request as user data.
 */
#include "app_scheme.hpp"

#include <webkit2/webkit2.h>

#include <string_view>

#include "corvane/web/ui_assets.hpp"

namespace corvane::gui {
namespace {

constexpr std::string_view kNotFound = "not found\n";

void finish(WebKitURISchemeRequest* request, int status, const char* type,
            const std::vector<std::pair<std::string, std::string>>& headers, const void* data, gsize len) {
    // The stream reads data in place, neither copying nor freeing it, so the bytes must outlive
    // the load, as those of kNotFound do.
    GInputStream* stream = g_memory_input_stream_new_from_data(data, static_cast<gssize>(len), nullptr);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(len));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
    webkit_uri_scheme_response_set_content_type(response, type);
    SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : headers) soup_message_headers_append(h, name.c_str(), value.c_str());
    // The response takes over the headers, so only the response and the stream are released below.
    webkit_uri_scheme_response_set_http_headers(response, h);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

void not_found(WebKitURISchemeRequest* request) {
    finish(request, 404, "text/plain; charset=utf-8", {}, kNotFound.data(), kNotFound.size());
}

void on_request(WebKitURISchemeRequest* request, gpointer user_data) {
    const auto* csp = static_cast<const std::string*>(user_data);
    std::string_view uri = webkit_uri_scheme_request_get_uri(request);
    // Only the one host: corvane://app/...
    if (!uri.starts_with(kAppOrigin)) return not_found(request);
    const char* raw_path = webkit_uri_scheme_request_get_path(request);
    // Turns "/a%20b" into "/a b". A malformed escape or an encoded NUL gives null and ends as a
    // 404, so the path cannot be cut short at a hidden zero byte.
    char* decoded = raw_path ? g_uri_unescape_string(raw_path, nullptr) : nullptr;
    if (!decoded) return not_found(request);
    std::string path = decoded;
    g_free(decoded);
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    // A missing method counts as GET and an empty path as "/".
    auto answer = web::ui_static_answer(method ? method : "GET", path.empty() ? "/" : path, *csp);
    if (!answer) return not_found(request);
    finish(request, answer->status, answer->content_type.c_str(), answer->headers, answer->body.data(),
           answer->body.size());
}

}  // namespace

void register_app_scheme(WebKitWebContext* context, const std::string& csp) {
    auto* kept = new std::string(csp);  // lives with the context, i.e. the process
    webkit_web_context_register_uri_scheme(context, "corvane", on_request, kept, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Features that browsers limit to secure contexts depend on this mark; the next one lets
    // requests to the scheme take part in CORS.
    webkit_security_manager_register_uri_scheme_as_secure(security, "corvane");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "corvane");
}

}  // namespace corvane::gui
