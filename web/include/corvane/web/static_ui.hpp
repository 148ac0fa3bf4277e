// The front-end's files on the built-in web server. The files and their
// headers belong to the front-end, which registers the function that serves
// them; the server offers it every request first, before its access policy, so
// that a browser can load the page and then present the token.
#pragma once

#include <functional>
#include <optional>

#include "corvane/web/http_message.hpp"

namespace corvane::web {

// Answers a request for one of the front-end's files, or nothing when the
// request is not for one ("not handled": the other routes are tried).
using StaticUiProvider = std::function<std::optional<HttpResponse>(const HttpRequest&)>;

// Registers the provider for every server of the process (replaces an earlier
// one; an empty function removes it). Without one every request is not handled.
void set_static_ui_provider(StaticUiProvider provider);

// The registered provider's answer, or nothing.
std::optional<HttpResponse> serve_static_ui(const HttpRequest& request);

}  // namespace corvane::web
