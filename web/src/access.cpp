/*
 * Decides whether an HTTP request may be served, from the policy, the request's headers and query,
 * and the peer's address. access_policy_new fixes the two facts the rest depends on: the token, if
 * there is one, and whether the server is bound to loopback. check_access then applies the Host
 * rule, the Origin rule and the token rule in that order, and the first refusal is the answer.
 * describe_exposure stands apart from requests: it turns a bind address into a warning text or an
 * error.
 */
#include "corvane/web/access.hpp"

#include <arpa/inet.h>

#include <fmt/format.h>

#include "corvane/base/text.hpp"

namespace corvane::web {
namespace {

// True for an empty string too, so split_host_port also takes the bare colon off "host:".
bool all_digits(std::string_view s) {
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// The 16 bytes hold either form: IPv4 fills 4, IPv6 all 16.
bool is_ip_literal(const std::string& s) {
    unsigned char buf[16];
    return inet_pton(AF_INET, s.c_str(), buf) == 1 || inet_pton(AF_INET6, s.c_str(), buf) == 1;
}

bool peer_is_loopback(const SocketAddr& peer) {
    if (peer.is_loopback()) return true;
    auto mapped = peer.mapped_ipv4();
    return mapped && (*mapped >> 24) == 127;
}

}  // namespace

AccessPolicy access_policy_new(std::optional<std::string_view> token, const SocketAddr& bind) {
    AccessPolicy p;
    // An empty token is stored as no token, so an empty candidate can't match it later.
    if (token && !token->empty()) p.token = std::string(*token);
    p.loopback = bind.is_loopback();
    return p;
}

// Runs over the longer length without an early exit, so the time taken does not tell how many
// leading bytes matched. The volatile accumulator keeps the loop from being cut short.
bool constant_time_equal(std::string_view a, std::string_view b) {
    size_t n = a.size() > b.size() ? a.size() : b.size();
    volatile unsigned char diff = 0;
    size_t len_diff = a.size() ^ b.size();
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
        diff = diff | static_cast<unsigned char>(x ^ y);
    }
    // The length test is needed because the shorter side is padded with zeros: "ab" and "ab" plus
    // a NUL byte leave diff at 0 and differ only in length.
    return (diff | (len_diff != 0)) == 0;
}

// One matching candidate is enough, so a wrong query token does not spoil a right header. Without
// a policy token everything matches.
bool token_matches(const AccessPolicy& policy, const HttpRequest& req) {
    if (!policy.token) return true;
    std::optional<std::string_view> candidates[4];
    candidates[0] = query_value(req, "token");
    if (auto auth = request_header(req, "authorization"); auth && auth->substr(0, 7) == "Bearer ")
        candidates[1] = auth->substr(7);
    candidates[2] = request_header(req, "x-corvane-token");
    candidates[3] = request_header(req, "x-observer-token");
    for (const auto& c : candidates)
        if (c && constant_time_equal(text::trim(*c), *policy.token)) return true;
    return false;
}

// Drops the port and IPv6 brackets: "[::1]:8080" gives "::1" and "localhost:8080" gives
// "localhost". A bare "::1" stays whole, because its last colon is not its only one.
std::string split_host_port(std::string_view value) {
    std::string_view v = text::trim(value);
    if (!v.empty() && v.front() == '[') {
        v.remove_prefix(1);
        return std::string(v.substr(0, v.find(']')));
    }
    size_t colon = v.rfind(':');
    if (colon != std::string_view::npos && all_digits(v.substr(colon + 1)) && v.find(':') == colon)
        return std::string(v.substr(0, colon));
    return std::string(v);
}

bool host_is_local(std::string_view value) {
    std::string host = split_host_port(value);
    while (!host.empty() && host.back() == '.') host.pop_back();
    host = text::ascii_lower(host);
    if (host.empty()) return false;
    // Any IP literal passes, not just loopback: a page that reached this server through a foreign
    // DNS name sends that name as Host, not an address.
    if (is_ip_literal(host)) return true;
    return host == "localhost" || host.ends_with(".localhost");
}

// Lets local clients in without the token. The peer address alone is not enough, since a browser
// on this machine connects from loopback whatever site's page it shows; the Host must be local
// too.
bool loopback_trusted(const AccessPolicy& policy, const HttpRequest& req, const SocketAddr& peer) {
    if (!policy.token) return false;
    if (!peer_is_loopback(peer)) return false;
    auto host = request_header(req, "host");
    return host && host_is_local(*host);
}

// Gives both sides of the origin comparison an explicit port: "Example.com" with 80 becomes
// "example.com:80", while "[::1]:8080" is kept. In "[::1]" the text after the last colon is "1]",
// not digits, so the port is appended.
std::string normalize_authority(std::string_view authority, uint16_t default_port) {
    std::string a = text::ascii_lower(authority);
    size_t colon = a.rfind(':');
    if (colon != std::string::npos && colon + 1 < a.size() && all_digits(std::string_view(a).substr(colon + 1)) &&
        (a.find(':') == colon || (colon > 0 && a[colon - 1] == ']')))
        return a;
    return fmt::format("{}:{}", a, default_port);
}

bool origin_allowed(const HttpRequest& req) {
    auto origin = request_header(req, "origin");
    // Clients other than browsers usually send no Origin, so its absence is no ground for refusal.
    if (!origin) return true;
    auto host = request_header(req, "host");
    if (!host) return false;
    size_t sep = origin->find("://");
    if (sep == std::string_view::npos) return false;
    std::string_view scheme = origin->substr(0, sep);
    uint16_t port;
    if (scheme == "http") port = 80;
    else if (scheme == "https") port = 443;
    else return false;
    std::string_view rest = origin->substr(sep + 3);
    while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    // The Host takes its default port from the origin's scheme, so an https origin without a port
    // equals a Host without one: both end in ":443".
    return normalize_authority(rest, port) == normalize_authority(*host, port);
}

std::optional<HttpResponse> check_access(const AccessPolicy& policy, const HttpRequest& req, const SocketAddr& peer) {
    // With neither token nor network exposure, the Host name is the one thing that tells a local
    // page from a foreign one.
    if (policy.loopback && !policy.token) {
        auto host = request_header(req, "host");
        if (!host || !host_is_local(*host))
            return text_response(403, "this server answers only localhost or an IP address in the Host header\n");
    }
    if (!origin_allowed(req)) return text_response(403, "requests from other sites' pages are refused\n");
    // Reached only after the Origin test, so a valid token does not admit another site's page.
    if (loopback_trusted(policy, req, peer) || token_matches(policy, req)) return std::nullopt;
    return response_with_header(
        text_response(401, "a token is needed: ?token=T, or the header Authorization: Bearer T\n"), "WWW-Authenticate",
        "Bearer");
}

// An empty optional means loopback and nothing to report; a text is a notice for the operator; an
// error means the server needs a token it was not given.
Result<std::optional<std::string>> describe_exposure(std::string_view name, const SocketAddr& bind,
                                                     std::optional<std::string_view> token, bool require_token) {
    if (bind.is_loopback()) return std::optional<std::string>();
    std::string where = bind.is_unspecified() ? std::string("every interface") : bind.ip_string();
    bool has_token = token && !token->empty();
    if (require_token && !has_token)
        return fail(fmt::format("{} on {} ({}) needs a token: set one, or bind it to 127.0.0.1", name, bind.to_string(),
                                where));
    return std::optional<std::string>(
        fmt::format("{} listens on {} (port {}): reachable from the network{}", name, where, bind.port(),
                    has_token ? ", every request from another machine needs the token" : "; read-only, no token"));
}

}  // namespace corvane::web
