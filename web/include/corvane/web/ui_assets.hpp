// The front-end's files, carried inside the program (generated at build time
// from web-ui/), and the one answer both the window's corvane://app/ scheme and
// the built-in web server give for them.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::web {

struct UiAsset {
    std::string_view name;  // path under web-ui/, e.g. "assets/index.js"
    std::span<const unsigned char> bytes;
};

// Every embedded file, sorted by name.
const std::vector<UiAsset>& ui_assets();

// This build's front-end id: 16 lower-case hex digits derived from the files.
// The ETag of every file, the demo's hello `ui_build`, the web hints' ui_build.
std::string_view ui_build();

// Exact, case-sensitive lookup of a whole name.
std::optional<std::span<const unsigned char>> ui_asset_lookup(std::string_view name);

// The Content-Security-Policy for a page served to a browser under the given
// Host header (absent allowed).
std::string csp_for_host(std::optional<std::string_view> host);

// The window's policy: the page talks to the program only through the shell.
std::string window_csp();

struct StaticAnswer {
    int status = 200;
    std::string content_type;
    std::vector<std::pair<std::string, std::string>> headers;  // in sending order
    std::span<const unsigned char> body;                       // read-only program data
};

// The answer for one request, or nothing when this route does not handle it.
// `path` is percent-decoded and without the query. `csp` is the policy that
// index.html carries.
std::optional<StaticAnswer> ui_static_answer(std::string_view method, std::string_view path, const std::string& csp);
// The same over a given table and build id (tests).
std::optional<StaticAnswer> ui_static_answer(std::string_view method, std::string_view path, const std::string& csp,
                                             const std::vector<UiAsset>& assets, std::string_view build);

// For the built-in web server: the CSP follows the request's Host header.
std::optional<StaticAnswer> serve_static_ui(std::string_view method, std::string_view path,
                                            std::optional<std::string_view> host);

// Makes every built-in web server of the process serve these files (its
// front-end route). Call once at start-up, before a server starts.
void install_static_ui_provider();

}  // namespace corvane::web
