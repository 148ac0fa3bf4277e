// The client side of HTTP/1.1: one request per connection, the answer read
// through an 8192-byte buffered reader. What is read from a peer is capped,
// since the peer may be any address the operator typed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "corvane/io_error.hpp"
#include "corvane/socket.hpp"
#include "corvane/web/buf_reader.hpp"
#include "corvane/web/http_message.hpp"
#include "corvane/web/web_addr.hpp"

namespace corvane::web {

// The longest response head (status line and headers) that is read.
inline constexpr size_t kMaxResponseHead = 65536;
// The longest response body that is read into memory (64 MiB).
inline constexpr uint64_t kMaxResponseBody = 67108864;

// Resolves the authority and tries each address within the time-out; the
// first that connects is used (TCP_NODELAY on), its time-outs naming the
// authority. "{authority}: no address" (not found) when the name gives none.
IoResult<Socket> connect_with_timeout(const WebAddr& addr, Duration timeout);

// The status line and headers of a response head, as a response with an
// empty body: its lines (ended by LF or CR LF) up to the empty one, which may
// be left out. "not an HTTP response" when the status line is malformed or a
// line is not UTF-8.
Result<HttpResponse> parse_response_head(std::string_view head);

// Gathers a head of at most kMaxResponseHead bytes and parses it (the body is
// left empty); the reader is left at the first body byte. Malformed, over the
// cap or ended early: "not an HTTP response" (invalid data).
IoResult<HttpResponse> read_response_head(BufReader& reader);
// Head and body: Content-Length bytes, or up to the end of the stream.
IoResult<HttpResponse> http_read_response(BufReader& reader);

// POSTs a JSON text and answers (status, body) whatever the status.
IoResult<std::pair<uint16_t, std::string>> http_post_json(std::string_view address, std::string_view path,
                                                          std::string_view json, Duration timeout);

}  // namespace corvane::web
