/*
 * A small blocking HTTP client that makes one JSON POST per connection. http_post_json parses the
 * address, connects, writes the request and then hands the socket to a BufReader, from which the
 * head and then the body are read. Both have size caps, so a peer cannot make it store data
 * without end. Failures come back as I/O errors, while an HTTP error status is an ordinary result
 * that the caller must check.
 */
#include "corvane/web/http_client.hpp"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "corvane/base/text.hpp"

namespace corvane::web {
namespace {

IoError not_http() { return io_error(IoKind::InvalidData, "not an HTTP response"); }

std::optional<uint64_t> unsigned_number(std::string_view s) {
    auto v = parse_content_length(s);
    if (!v.ok()) return std::nullopt;
    return *v;
}

std::string_view trim_end(std::string_view s) {
    std::string_view t = text::trim(s);
    // trim() removes both ends; only the end is to go, so keep the start as it was.
    if (t.empty()) return {};
    // The trimmed view points into s, so its offset plus its length is the new end: "  a b \r" has
    // offset 2 and length 3, giving the first 5 characters.
    return s.substr(0, static_cast<size_t>(t.data() - s.data()) + t.size());
}

}  // namespace

IoResult<Socket> connect_with_timeout(const WebAddr& addr, Duration timeout) {
    std::string_view auth = addr.authority;
    // The last colon is the separator, as an IPv6 host has colons of its own: "[::1]:80" splits
    // into "[::1]" and "80".
    size_t colon = auth.rfind(':');
    if (colon == std::string_view::npos) return io_error(IoKind::InvalidInput, "invalid socket address");
    std::string_view host = auth.substr(0, colon);
    std::string_view port_text = auth.substr(colon + 1);
    uint16_t port = 0;
    auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
    // from_chars reports 70000 as out of range for 16 bits, and the end check refuses trailing
    // text such as "80x".
    if (ec != std::errc() || end != port_text.data() + port_text.size() || port_text.empty())
        return io_error(IoKind::InvalidInput, "invalid port value");
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    auto addrs = TRY(resolve(std::string(host), port));
    if (addrs.empty()) return io_error(IoKind::NotFound, fmt::format("{}: no address", addr.authority));
    IoResult<Socket> last = io_error(IoKind::NotFound, fmt::format("{}: no address", addr.authority));
    for (const auto& a : addrs) {
        // The time-out applies to each address in turn, so a name with three dead addresses can
        // take three times as long. The error returned is that of the last one tried.
        last = connect_timeout(a, timeout);
        if (last.ok()) {
            (void)last->set_nodelay(true);        // without it a request only waits a little longer
            last->set_peer_name(addr.authority);  // a time-out names what the operator gave
            return last;
        }
    }
    return last;
}

// Takes the whole head, status line first. Header lines that do not parse are skipped, while a bad
// status line or invalid UTF-8 fails the whole head.
Result<HttpResponse> parse_response_head(std::string_view head) {
    const Error not_http_text = fail("not an HTTP response");
    if (!text::valid_utf8(head)) return not_http_text;
    size_t eol = head.find('\n');
    std::string_view line = head.substr(0, eol);
    size_t sp = line.find(' ');
    if (sp == std::string_view::npos) return not_http_text;
    size_t sp2 = line.find(' ', sp + 1);
    if (sp2 == std::string_view::npos) return not_http_text;
    // In "HTTP/1.1 200 OK" the spaces are at 8 and 12, so this takes 3 characters from position 9.
    auto code = unsigned_number(line.substr(sp + 1, sp2 - sp - 1));
    // Keeps the cast to 16 bits below from wrapping a large number into a plausible status.
    if (!code || *code > 65535) return not_http_text;
    if (line.substr(0, 7) != "HTTP/1.") return not_http_text;
    HttpResponse out;
    out.status = static_cast<uint16_t>(*code);
    // Each round steps past the previous line end; a head without a closing blank line simply ends
    // with its last line.
    while (eol != std::string_view::npos) {
        head.remove_prefix(eol + 1);
        eol = head.find('\n');
        std::string_view l = trim_end(head.substr(0, eol));
        if (l.empty()) break;
        if (auto field = parse_header_field(l)) out.headers.push_back(std::move(*field));
    }
    return out;
}

IoResult<HttpResponse> read_response_head(BufReader& reader) {
    std::string head;
    for (;;) {
        const size_t start = head.size();
        // The allowance shrinks by what is already read, so the cap covers the head as a whole.
        // Once it is used up, max is 0, nothing is read and the test below fails.
        size_t n = TRY(reader.read_until('\n', head, kMaxResponseHead - start));
        // Ended inside the head, or no line end within the cap.
        if (n == 0 || head.back() != '\n') return not_http();
        // The first line is exempt: it is the status line, and a blank one must not pass for the
        // end of the head.
        if (start > 0 && trim_end(std::string_view(head).substr(start)).empty()) break;
    }
    auto parsed = parse_response_head(head);
    if (!parsed.ok()) return not_http();
    return std::move(parsed).value();
}

// A readable Content-Length fixes the body's size; without one the body runs until the peer
// closes, which is why the request asks for "Connection: close".
IoResult<HttpResponse> http_read_response(BufReader& reader) {
    HttpResponse r = TRY(read_response_head(reader));
    std::optional<uint64_t> length;
    if (auto cl = response_header(r, "content-length")) length = unsigned_number(*cl);
    if (length) {
        // Refused before any of the body is read.
        if (*length > kMaxResponseBody)
            return io_error(IoKind::InvalidData, fmt::format("the answer's body of {} bytes is over the limit of {}",
                                                             *length, kMaxResponseBody));
        // Grown as bytes arrive, never reserved from the announced length alone.
        char chunk[8192];
        while (r.body.size() < *length) {
            // Never asks for more than the body still lacks, so bytes after it are left in the
            // reader.
            size_t want = std::min<uint64_t>(sizeof chunk, *length - r.body.size());
            size_t n = TRY(reader.read(chunk, want));
            if (n == 0)
                return io_error(IoKind::UnexpectedEof,
                                fmt::format("the answer ended early ({} of {} bytes)", r.body.size(), *length));
            r.body.append(chunk, n);
        }
        return r;
    }
    TRY(reader.read_to_end(r.body, kMaxResponseBody));
    return r;
}

IoResult<std::pair<uint16_t, std::string>> http_post_json(std::string_view address, std::string_view path,
                                                          std::string_view json, Duration timeout) {
    auto parsed = parse_web_addr(address);
    if (!parsed.ok()) return io_error(IoKind::InvalidInput, parsed.error());
    const WebAddr& addr = *parsed;
    Socket sock = TRY(connect_with_timeout(addr, timeout));
    // The same value serves for connecting, reading and writing, so it does not bound the exchange
    // as a whole.
    TRY(sock.set_read_timeout(timeout));
    TRY(sock.set_write_timeout(timeout));
    TRY(sock.write_all("POST "));
    TRY(sock.write_all(path_with_token(addr, path)));
    TRY(sock.write_all(" HTTP/1.1\r\nHost: "));
    TRY(sock.write_all(addr.authority));
    TRY(sock.write_all(fmt::format(
        "\r\nContent-Type: application/json\r\nContent-Length: {}\r\nConnection: close\r\n\r\n", json.size())));
    TRY(sock.write_all(json));
    // The reader owns the socket from here on, so the whole request must have been written before.
    BufReader reader(std::make_unique<Socket>(std::move(sock)));
    HttpResponse r = TRY(http_read_response(reader));
    return std::pair<uint16_t, std::string>(r.status, std::move(r.body));
}

}  // namespace corvane::web
