/*
 * Turns a request for the web interface into a complete answer: body bytes, content type and
 * headers. A path is first mapped to a name, the name is looked up in an asset table, and the
 * index page also gets a content security policy. An empty optional means the request is not for
 * this route, so the caller can go on to others. serve_static_ui builds the policy from the
 * request's host, while the five-argument ui_static_answer does the work on a table and build
 * string handed to it.
 */
#include "corvane/web/ui_assets.hpp"

#include <algorithm>

#include "corvane/web/http_message.hpp"

namespace corvane::web {
namespace {

// Shown when the program was built before the front-end existed.
constexpr std::string_view kFallbackPage =
    "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Corvane Modem</title></head>\n"
    "<body><h1>Corvane Modem</h1><p>This build has no web interface bundle: rebuild the program after "
    "the front-end bundle has been built.</p></body></html>\n";

// A view over the same storage, not a copy, so the result lasts as long as the characters behind
// s.
std::span<const unsigned char> as_bytes(std::string_view s) {
    return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

// The host is pasted unescaped into the policy, where a space would begin another source and a
// semicolon another directive. Brackets and colons stay allowed for IPv6 hosts and ports.
bool host_chars_ok(std::string_view host) {
    return std::all_of(host.begin(), host.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
               c == ':' || c == '[' || c == ']';
    });
}

// Request path to the table's name; nothing for paths this route leaves alone.
std::optional<std::string_view> asset_name_for(std::string_view path) {
    if (path == "/" || path == "/index.html") return "index.html";
    if (path == "/favicon.svg" || path == "/favicon.ico") return "favicon.svg";
    // Table names carry no leading slash: "/assets/app.js" becomes "assets/app.js". Two dots in a
    // row anywhere refuse the path, even inside a file name.
    if (path.size() >= 8 && path.starts_with("/assets/") && path.find("..") == std::string_view::npos)
        return path.substr(1);
    return std::nullopt;
}

}  // namespace

std::optional<std::span<const unsigned char>> ui_asset_lookup(std::string_view name) {
    for (const auto& a : ui_assets())
        if (a.name == name) return a.bytes;
    return std::nullopt;
}

std::string csp_for_host(std::optional<std::string_view> host) {
    std::string extra;
    if (host && host_chars_ok(*host)) {
        extra = " ws://" + std::string(*host) + " wss://" + std::string(*host);
    }
    return "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
           "font-src 'self'; connect-src 'self'" +
           extra + "; frame-ancestors 'none'; base-uri 'none'; form-action 'none'";
}

std::string window_csp() {
    return "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; connect-src 'self'";
}

std::optional<StaticAnswer> ui_static_answer(std::string_view method, std::string_view path, const std::string& csp) {
    return ui_static_answer(method, path, csp, ui_assets(), ui_build());
}

std::optional<StaticAnswer> ui_static_answer(std::string_view method, std::string_view path, const std::string& csp,
                                             const std::vector<UiAsset>& assets, std::string_view build) {
    if (method != "GET" && method != "HEAD") return std::nullopt;
    auto name = asset_name_for(path);
    if (!name) return std::nullopt;
    std::optional<std::span<const unsigned char>> bytes;
    for (const auto& asset : assets)
        if (asset.name == *name) bytes = asset.bytes;
    bool page = *name == "index.html";
    // The index page is still answered when the table lacks it, with the fallback text; other
    // absent names are left to the caller.
    if (!bytes && !page) return std::nullopt;

    StaticAnswer a;
    a.content_type = std::string(web::mime_for_path(*name));
    a.headers.emplace_back("Cache-Control", "no-cache");
    if (bytes) {
        // The tag is the build string, so every asset of one build shares it. The fallback page
        // goes out without one.
        a.headers.emplace_back("ETag", "\"" + std::string(build) + "\"");
        a.body = *bytes;
    } else {
        a.body = as_bytes(kFallbackPage);
    }
    if (page) {
        a.headers.emplace_back("Content-Security-Policy", csp);
        a.headers.emplace_back("X-Frame-Options", "DENY");
    }
    return a;
}

std::optional<StaticAnswer> serve_static_ui(std::string_view method, std::string_view path,
                                            std::optional<std::string_view> host) {
    return ui_static_answer(method, path, csp_for_host(host));
}

}  // namespace corvane::web
