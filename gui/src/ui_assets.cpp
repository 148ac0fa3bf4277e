/*
 * Turns a request's method and path into an embedded front-end file with its headers.
 * serve_static_ui derives the content policy from the host and passes it to ui_static_answer,
 * which maps the path to a table name, looks up the bytes and fills in the headers. An empty
 * result means that the request has no answer here.
 */
#include "corvane/gui/ui_assets.hpp"

#include <algorithm>

namespace corvane::gui {
namespace {

// Shown when the program was built before the front-end existed.
constexpr std::string_view kFallbackPage =
    "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Corvane Modem</title></head>\n"
    "<body><h1>Corvane Modem</h1><p>This build has no web interface bundle: rebuild the program after "
    "the front-end bundle has been built.</p></body></html>\n";

std::span<const unsigned char> as_bytes(std::string_view s) {
    return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

// The host is pasted into a policy header, where a space would start another source and a
// semicolon another directive; neither is in this set.
bool host_chars_ok(std::string_view host) {
    return std::all_of(host.begin(), host.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '.' || c == ':' || c == '[' || c == ']';
    });
}

// Request path to the table's name; nothing for paths this route leaves alone.
std::optional<std::string_view> asset_name_for(std::string_view path) {
    if (path == "/" || path == "/index.html") return "index.html";
    if (path == "/favicon.svg" || path == "/favicon.ico") return "favicon.svg";
    // The table's names have no leading slash: "/assets/app.js" is looked up as "assets/app.js". A
    // path with ".." anywhere is turned down.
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

// The last dot decides, so "app.min.js" is JavaScript. A path without a dot is compared whole, and
// the match is case-sensitive.
std::string_view mime_for_path(std::string_view path) {
    auto dot = path.rfind('.');
    std::string_view ext = dot == std::string_view::npos ? path : path.substr(dot + 1);
    if (ext == "html") return "text/html; charset=utf-8";
    if (ext == "js" || ext == "mjs") return "text/javascript; charset=utf-8";
    if (ext == "css") return "text/css; charset=utf-8";
    if (ext == "svg") return "image/svg+xml";
    if (ext == "png") return "image/png";
    if (ext == "ico") return "image/x-icon";
    if (ext == "woff2") return "font/woff2";
    if (ext == "json") return "application/json";
    if (ext == "txt") return "text/plain; charset=utf-8";
    return "application/octet-stream";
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

// Scripts and fonts have no directive here, so they fall back to default-src, the program's own
// origin.
std::string window_csp() {
    return "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; connect-src 'self'";
}

std::optional<StaticAnswer> ui_static_answer(std::string_view method, std::string_view path,
                                             const std::string& csp) {
    if (method != "GET" && method != "HEAD") return std::nullopt;
    auto name = asset_name_for(path);
    if (!name) return std::nullopt;
    auto bytes = ui_asset_lookup(*name);
    bool page = *name == "index.html";
    // The start page alone has a fallback; any other name missing from the table gets no answer.
    if (!bytes && !page) return std::nullopt;

    StaticAnswer a;
    a.content_type = std::string(mime_for_path(*name));
    // A cache may keep the file but must ask again before using it.
    a.headers.emplace_back("Cache-Control", "no-cache");
    if (bytes) {
        // The tag comes from the build, not the file, so all embedded files share it. The fallback
        // page goes out without one.
        a.headers.emplace_back("ETag", "\"" + std::string(ui_build()) + "\"");
        a.body = *bytes;
    } else {
        a.body = as_bytes(kFallbackPage);
    }
    // The policy and the framing ban go with the page only, since they govern the document that
    // loads the other files.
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

}  // namespace corvane::gui
