// The server side of the WebSocket opening handshake (RFC 6455, version 13),
// with the digest and encoding it needs.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "corvane/web/http_message.hpp"

namespace corvane::web {

std::array<uint8_t, 20> sha1(std::string_view bytes);
// RFC 4648 standard alphabet with "=" padding.
std::string base64_encode(std::string_view bytes);

// base64(sha1(trimmed key + the RFC's GUID)): 28 characters.
std::string ws_accept_key(std::string_view key);

// The first "upgrade" header is "websocket" (any case) and the first
// "connection" header lists "upgrade".
bool is_ws_upgrade(const HttpRequest& request);

// The 101 head to write (it carries none of the fixed headers), or the refusal.
std::variant<std::string, HttpResponse> ws_accept(const HttpRequest& request);

}  // namespace corvane::web
