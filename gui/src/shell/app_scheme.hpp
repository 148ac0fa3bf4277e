// The corvane://app/ scheme: the page and its files, out of the embedded
// table, with the window's page security policy on index.html.
#pragma once

#include <string>

typedef struct _WebKitWebContext WebKitWebContext;

namespace corvane::gui {

inline constexpr const char* kAppOrigin = "corvane://app/";

// Registers the scheme (secure, CORS-enabled) on the context.
void register_app_scheme(WebKitWebContext* context, const std::string& csp);

}  // namespace corvane::gui
