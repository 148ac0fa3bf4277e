// HTTP/1.1 messages, the same for the server and the client: a request and a
// response are status line, headers and body, with no socket in them (the
// server hands the connection to a route beside the request). The server
// reads one request per connection under fixed limits and writes responses
// with a fixed head ("Connection: close" always). Both sides read header lines
// and look headers up with the same two functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "corvane/base/result.hpp"
#include "corvane/io_error.hpp"
#include "corvane/socket.hpp"
#include "corvane/web/buf_reader.hpp"

namespace corvane::web {

// The longest request head that is still read (the closing CR LF may pass it).
inline constexpr size_t kMaxRequestHead = 16384;
// The longest request body (4 MiB).
inline constexpr uint64_t kMaxRequestBody = 4194304;

using Pairs = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method;  // as received; "get" is not "GET"
    std::string path;    // before the first "?", percent-decoded
    Pairs query;         // decoded pairs, order and duplicates kept
    Pairs headers;       // names in ASCII lower case, values trimmed
    std::string body;    // exactly Content-Length bytes
};

// A response as the server builds it or as the client read it. The server
// writes its Content-Type header in the fixed head and the other headers after
// the fixed ones, in order; a read response has the names in ASCII lower case,
// values trimmed, in order, and a head read alone has an empty body.
struct HttpResponse {
    uint16_t status = 200;
    Pairs headers;
    std::string body;
};

// "Nothing": the connection is closed without an answer.
struct NoAnswer {};
using ReadOutcome = std::variant<HttpRequest, HttpResponse, NoAnswer>;

// Reads one request head and body. A refusal (431, 400, 411, 413) is for the
// caller to write; NoAnswer when the peer closed or a read failed or timed out.
ReadOutcome read_request(BufReader& reader);

// Method, path, query and headers of a head without its leading CR LF pairs.
Result<HttpRequest> parse_request_head(std::string_view head);

// One header line, "Name: value": the name in ASCII lower case and the value,
// both trimmed. Nothing for a line without a colon, which either side skips.
std::optional<std::pair<std::string, std::string>> parse_header_field(std::string_view line);
// The first value of a header by its lower-case name (the names read from a
// peer are lower case; the ones a server gives its own answer keep theirs).
std::optional<std::string_view> header_value(const Pairs& headers, std::string_view lower_name);

inline std::optional<std::string_view> request_header(const HttpRequest& req, std::string_view lower_name) {
    return header_value(req.headers, lower_name);
}
inline std::optional<std::string_view> response_header(const HttpResponse& r, std::string_view lower_name) {
    return header_value(r.headers, lower_name);
}
// The first query pair of a name.
std::optional<std::string_view> query_value(const HttpRequest& req, std::string_view key);

Result<uint64_t> parse_content_length(std::string_view text);
Pairs parse_query(std::string_view text);
std::string percent_decode(std::string_view text);

HttpResponse response_new(uint16_t status, std::string content_type, std::string body);
HttpResponse text_response(uint16_t status, std::string message);
HttpResponse response_with_header(HttpResponse response, std::string name, std::string value);

std::string_view reason_text(uint16_t status);
// The fixed head: status line, the response's first Content-Type header,
// Content-Length, the fixed headers, then the response's other headers.
std::string format_response_head(const HttpResponse& response, uint64_t content_length);
IoStatus write_response(const HttpResponse& response, Socket& socket, bool head_only);

std::string_view mime_for_path(std::string_view path);

}  // namespace corvane::web
