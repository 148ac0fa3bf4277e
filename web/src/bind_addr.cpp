/*
 * Turns the operator's bind text into one socket address; empty text means loopback, so listening
 * wider has to be asked for.
 */
#include "corvane/web/bind_addr.hpp"

#include <fmt/format.h>

#include "corvane/base/text.hpp"

namespace corvane::web {

Result<SocketAddr> parse_bind_addr(std::string_view text, uint16_t port) {
    std::string_view host = text::trim(text);
    if (host.empty()) host = "127.0.0.1";
    while (!host.empty() && host.front() == '[') host.remove_prefix(1);
    while (!host.empty() && host.back() == ']') host.remove_suffix(1);
    std::string h(host);
    auto addrs = TRY_CTX(h, resolve(h, port));
    if (addrs.empty()) return fail(fmt::format("{}: no address", h));
    return addrs.front();
}

}  // namespace corvane::web
