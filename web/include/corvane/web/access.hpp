// Who may use the server: pages of other sites are refused (Origin), a
// loopback server without a token answers only local Host names (against DNS
// rebinding), and requests from other machines need the token when one is set.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "corvane/base/result.hpp"
#include "corvane/socket.hpp"
#include "corvane/web/http_message.hpp"

namespace corvane::web {

struct AccessPolicy {
    std::optional<std::string> token;  // absent when the configured token is empty
    bool loopback = false;             // bound to 127.0.0.0/8 or ::1
};

AccessPolicy access_policy_new(std::optional<std::string_view> token, const SocketAddr& bind);

// Nothing when the request may proceed, else the refusal to send.
std::optional<HttpResponse> check_access(const AccessPolicy& policy, const HttpRequest& request,
                                         const SocketAddr& peer);

bool token_matches(const AccessPolicy& policy, const HttpRequest& request);
bool loopback_trusted(const AccessPolicy& policy, const HttpRequest& request, const SocketAddr& peer);
bool origin_allowed(const HttpRequest& request);
bool host_is_local(std::string_view host_header);
std::string split_host_port(std::string_view value);
std::string normalize_authority(std::string_view authority, uint16_t default_port);

// Equal texts, compared over the longer length whatever the contents, so the
// time taken does not tell where two texts differ.
bool constant_time_equal(std::string_view a, std::string_view b);

// How far a server at `bind` can be reached: nothing for loopback, an
// exposure line otherwise, or the error that refuses a tokenless exposure.
Result<std::optional<std::string>> describe_exposure(std::string_view name, const SocketAddr& bind,
                                                     std::optional<std::string_view> token, bool require_token);

}  // namespace corvane::web
