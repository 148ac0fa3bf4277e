/*
 * Turns one API request into a JSON response: the name is checked first, then the method, then the
 * body, and only then is the API called. Every answer built here, good or bad, goes out with
 * "Cache-Control: no-store".
 */
#include <algorithm>

#include "corvane/base/json_text.hpp"
#include "corvane/web/client_json.hpp"
#include "corvane/web/routes.hpp"

namespace corvane::web {

namespace {

std::string compact_json(const nlohmann::json& value) { return json_text(value); }

// True for an empty body as well, which is how a call without arguments is recognised.
bool only_http_space(std::string_view body) {
    return std::all_of(body.begin(), body.end(),
                       [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; });
}

}  // namespace

HttpResponse json_error_response(uint16_t status, std::string_view message) {
    // The nested braces make an object with one key, not an array.
    nlohmann::json body = {{"error", std::string(message)}};
    return response_with_header(response_new(status, "application/json", compact_json(body)), "Cache-Control",
                                "no-store");
}

HttpResponse serve_api_call(WebApi& api, std::string_view name, std::string_view method, std::string_view body) {
    const std::vector<std::string> names = api.names();
    // Comes before the method test, so an unknown name is 404 whatever the method.
    if (std::find(names.begin(), names.end(), name) == names.end())
        return json_error_response(404, "no endpoint " + std::string(name));
    if (method != "GET" && method != "POST")
        return response_with_header(json_error_response(405, "POST (or GET without arguments)"), "Allow", "GET, POST");

    nlohmann::json args = nlohmann::json::object();
    if (!only_http_space(body)) {
        args = parse_client_json(body);
        // Malformed and over-deep texts come back as a discarded value, which is not an object, so
        // this one test covers them along with arrays and scalars.
        if (!args.is_object()) return json_error_response(400, "the arguments are a JSON object");
    }

    Result<nlohmann::json> answer = api.call(std::string(name), args);
    if (!answer) return json_error_response(400, answer.error());
    return response_with_header(response_new(200, "application/json", compact_json(*answer)), "Cache-Control",
                                "no-store");
}

}  // namespace corvane::web
