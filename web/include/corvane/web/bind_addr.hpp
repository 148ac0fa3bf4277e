// The socket address a server binds, from the configured address text.
#pragma once

#include <cstdint>
#include <string_view>

#include "corvane/base/result.hpp"
#include "corvane/socket.hpp"

namespace corvane::web {

// Trims the text ("127.0.0.1" when empty), drops leading "[" and trailing "]",
// and answers the first address the host gives with the port: an address
// literal as it is, a name through the system's resolver. Errors:
// "{host}: {resolver text}" or "{host}: no address".
Result<SocketAddr> parse_bind_addr(std::string_view text, uint16_t port);

}  // namespace corvane::web
