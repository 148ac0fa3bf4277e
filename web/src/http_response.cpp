/*
 * Builds responses and writes them to a socket. A response starts in response_new, may gain
 * headers through response_with_header, and goes out through write_response, which formats the
 * head and sends the body with it. The head announces Connection: close, so the client expects one
 * answer per connection. mime_for_path stands apart and picks a Content-Type from a file's
 * extension.
 */
#include <fmt/format.h>

#include "corvane/web/http_message.hpp"

#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>

namespace corvane::web {

HttpResponse response_new(uint16_t status, std::string content_type, std::string body) {
    HttpResponse r;
    r.status = status;
    r.headers.emplace_back("Content-Type", std::move(content_type));
    r.body = std::move(body);
    return r;
}

HttpResponse text_response(uint16_t status, std::string message) {
    return response_new(status, "text/plain; charset=utf-8", std::move(message));
}

// Takes the response by value and hands it back, so it can wrap a call such as text_response
// directly. It appends and does not replace: an earlier header of the same name stays.
HttpResponse response_with_header(HttpResponse response, std::string name, std::string value) {
    response.headers.emplace_back(std::move(name), std::move(value));
    return response;
}

std::string_view reason_text(uint16_t status) {
    switch (status) {
        case 101: return "Switching Protocols";
        case 200: return "OK";
        case 204: return "No Content";
        case 304: return "Not Modified";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 409: return "Conflict";
        case 411: return "Length Required";
        case 413: return "Payload Too Large";
        case 426: return "Upgrade Required";
        case 431: return "Request Header Fields Too Large";
        case 500: return "Internal Server Error";
        case 503: return "Service Unavailable";
        // A status missing from this table still gets a valid status line; clients go by the
        // number.
        default: return "Error";
    }
}

namespace {

bool is_content_type(std::string_view name) {
    constexpr std::string_view kName = "content-type";
    // The sizes are compared first because this form of std::equal would read past kName if the
    // name were longer. Only the name's letters are lowered, as kName is lower case already.
    return name.size() == kName.size() && std::equal(name.begin(), name.end(), kName.begin(), [](char a, char b) {
               return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
           });
}

}  // namespace

// The length is written as the caller gives it and is not compared with r.body.
std::string format_response_head(const HttpResponse& r, uint64_t content_length) {
    // The first type goes in its fixed place, whatever the case of its name or
    // its place among the headers; the others follow the fixed headers in order.
    const auto type =
        std::find_if(r.headers.begin(), r.headers.end(), [](const auto& h) { return is_content_type(h.first); });
    std::string head = fmt::format("HTTP/1.1 {} {}\r\n", r.status, reason_text(r.status));
    if (type != r.headers.end()) head += fmt::format("Content-Type: {}\r\n", type->second);
    head += fmt::format(
        "Content-Length: {}\r\nConnection: close\r\nX-Content-Type-Options: nosniff\r\n"
        "Referrer-Policy: no-referrer\r\n",
        content_length);
    for (auto h = r.headers.begin(); h != r.headers.end(); ++h) {
        // Skips just the entry already written above; a second Content-Type is sent like any other
        // header.
        if (h == type) continue;
        head += h->first;
        head += ": ";
        head += h->second;
        head += "\r\n";
    }
    head += "\r\n";
    return head;
}

namespace {

// Head and body in one send without copying the body into the head: one
// segment for a small answer instead of two. What the send leaves over goes
// out with plain writes.
IoStatus write_head_and_body(Socket& socket, std::string_view head, std::string_view body) {
    // iovec has no const form, but sendmsg only reads from these buffers.
    iovec parts[2] = {{const_cast<char*>(head.data()), head.size()}, {const_cast<char*>(body.data()), body.size()}};
    msghdr msg{};
    msg.msg_iov = parts;
    msg.msg_iovlen = 2;
    ssize_t n;
    do {
        // Without MSG_NOSIGNAL a write to a connection the peer has closed would raise SIGPIPE,
        // which ends the process by default; with it the call fails with EPIPE.
        n = ::sendmsg(socket.fd(), &msg, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return last_os_error();
    size_t sent = static_cast<size_t>(n);
    // A send may stop anywhere. With a 200-byte head, 150 bytes sent leaves 50 of the head to
    // write and then the whole body; 700 bytes sent skips this branch and goes on at body offset
    // 500.
    if (sent < head.size()) {
        TRY(socket.write_all(head.substr(sent)));
        sent = head.size();
    }
    return socket.write_all(body.substr(sent - head.size()));
}

}  // namespace

IoStatus write_response(const HttpResponse& r, Socket& socket, bool head_only) {
    const std::string head = format_response_head(r, r.body.size());
    // The head still carries the body's real size for a HEAD request, though the body itself stays
    // unsent.
    if (head_only || r.body.empty()) return socket.write_all(head);
    return write_head_and_body(socket, head, r.body);
}

// Only what follows the last dot counts, so "app.min.js" is a script. The comparison is
// case-sensitive: "A.PNG" falls through to application/octet-stream. A new file type needs its
// line here, because the nosniff header tells browsers not to guess.
std::string_view mime_for_path(std::string_view path) {
    size_t dot = path.rfind('.');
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

}  // namespace corvane::web
