#include "corvane/web/web_addr.hpp"

#include <fmt/format.h>

#include "corvane/base/text.hpp"
#include "corvane/web/http_message.hpp"

namespace corvane::web {
namespace {

bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

Result<WebAddr> parse_web_addr(std::string_view input) {
    std::string_view text = text::trim(input);
    if (text.empty()) return fail("no address");
    std::string_view rest = text;
    if (size_t sep = rest.find("://"); sep != std::string_view::npos) {
        std::string scheme = text::ascii_lower(rest.substr(0, sep));
        if (scheme == "https" || scheme == "wss")
            return fail(
                fmt::format("{}: {} is not supported: this program speaks plain HTTP and WebSocket "
                            "only, so the address would go out unencrypted",
                            text, scheme));
        rest.remove_prefix(sep + 3);
    }
    size_t end = rest.find_first_of("/?");
    std::string_view authority = rest.substr(0, end);
    WebAddr addr;
    std::string_view tail = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    if (size_t q = tail.find('?'); q != std::string_view::npos) {
        for (auto& [k, v] : parse_query(tail.substr(q + 1))) {
            // The first token parameter decides: if it is empty the token stays unset, and later
            // ones are not looked at.
            if (k != "token") continue;
            if (!v.empty()) addr.token = std::move(v);
            break;
        }
    }
    if (authority.empty()) return fail(fmt::format("{}: no host", text));
    // The search runs from the right because an IPv6 host has colons of its own. In "[::1]" the
    // last colon is followed by "1]", which is not a number, so the result is "[::1]:80";
    // "[::1]:8080" is kept as it is.
    size_t colon = authority.rfind(':');
    bool has_port = colon != std::string_view::npos && all_digits(authority.substr(colon + 1)) &&
                    (authority.find('[') == std::string_view::npos || authority.find("]:") != std::string_view::npos);
    addr.authority = has_port ? std::string(authority) : fmt::format("{}:80", authority);
    return addr;
}

std::string percent_encode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        // Unsigned, so that a byte above 0x7F shifts to a valid index into kHex: 0xE9 becomes
        // "%E9".
        auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

std::string path_with_token(const WebAddr& addr, std::string_view path) {
    if (!addr.token) return std::string(path);
    // A path that already has a query is extended with "&": "/ws?x=1" becomes "/ws?x=1&token=abc".
    return fmt::format("{}{}token={}", path, path.find('?') == std::string_view::npos ? '?' : '&',
                       percent_encode(*addr.token));
}

}  // namespace corvane::web
