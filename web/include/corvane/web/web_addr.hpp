// The address of a web port as the operator gives it ("127.0.0.1:8320",
// "[::1]:8320", "http://station.lan:8320/?token=T"): its authority, always
// with a port, and the token to send along.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "corvane/base/result.hpp"

namespace corvane::web {

struct WebAddr {
    std::string authority;             // "host:port", used as the Host header and to connect
    std::optional<std::string> token;  // from a non-empty first "token" query pair
};

// Errors: "no address", "{text}: no host". An "https://" or "wss://" address
// is refused: this client speaks plain HTTP only, and would otherwise send the
// token unencrypted to port 80.
Result<WebAddr> parse_web_addr(std::string_view text);

// The request target with the token as the "token" query pair.
std::string path_with_token(const WebAddr& addr, std::string_view path);

// Every byte but ASCII letters, digits and "-._~" as %XX (upper-case hex).
std::string percent_encode(std::string_view text);

}  // namespace corvane::web
