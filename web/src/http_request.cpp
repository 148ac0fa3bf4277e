/*
 * Turns the bytes of one HTTP/1 request into an HttpRequest. read_request drives the rest: it
 * collects the head up to its empty line, has parse_request_head split and decode it, then reads
 * as many body bytes as Content-Length announces. The outcome is the request, a ready refusal for
 * the caller to send, or NoAnswer when reading from the client failed or ended early. Nothing is
 * written to the client here.
 */
#include <algorithm>
#include <charconv>

#include "corvane/base/text.hpp"
#include "corvane/web/http_message.hpp"
#include "corvane/web/utf8_lossy.hpp"

namespace corvane::web {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A request body is read in steps of this many bytes.
constexpr size_t kBodyStep = 65536;

bool head_complete(std::string_view head) {
    return head == "\r\n" || (head.size() >= 4 && head.substr(head.size() - 4) == "\r\n\r\n");
}

}  // namespace

// Decodes into raw bytes first and passes them to utf8_lossy as a whole, because one character may
// be spread over several escapes, as in %C3%A9. An escape that is cut short or has a non-hex digit
// stays as written, so "%4" and "%zz" come out unchanged.
std::string percent_decode(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            bytes.push_back(' ');
        } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            // "%41" gives 4 * 16 + 1 = 65, the letter A.
            bytes.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
            i += 2;
        } else {
            bytes.push_back(c);
        }
    }
    return utf8_lossy(bytes);
}

// Splits before decoding, so an escaped %26 or %3D stays inside its key or value. "a=1&&b" gives
// (a, 1) and (b, empty): empty pieces are dropped. Only the first equals sign separates, so
// "a=b=c" has the value "b=c". Repeated keys are kept in order, and query_value returns the first.
Pairs parse_query(std::string_view text) {
    Pairs out;
    while (true) {
        size_t amp = text.find('&');
        std::string_view piece = text.substr(0, amp);
        if (!piece.empty()) {
            size_t eq = piece.find('=');
            if (eq == std::string_view::npos) out.emplace_back(percent_decode(piece), std::string());
            else out.emplace_back(percent_decode(piece.substr(0, eq)), percent_decode(piece.substr(eq + 1)));
        }
        if (amp == std::string_view::npos) break;
        text.remove_prefix(amp + 1);
    }
    return out;
}

Result<uint64_t> parse_content_length(std::string_view text) {
    // from_chars accepts no plus sign, so one is taken off here.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return fail("not a number");
    uint64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // Both tests are needed: "12x" stops before the end of the text, while 18446744073709551616,
    // one past the uint64_t range, sets the error code.
    if (ec != std::errc() || end != text.data() + text.size()) return fail("not a number");
    return v;
}

Result<HttpRequest> parse_request_head(std::string_view head) {
    std::vector<std::string_view> lines;
    for (size_t start = 0;;) {
        size_t crlf = head.find("\r\n", start);
        // The CR LF pairs that close the head leave two empty strings at the end of the list; the
        // header loop skips them, like any line without a colon.
        lines.push_back(head.substr(start, crlf == std::string_view::npos ? crlf : crlf - start));
        if (crlf == std::string_view::npos) break;
        start = crlf + 2;
    }
    std::string_view line = lines.front();
    std::string_view parts[3];
    for (int i = 0; i < 3; ++i) {
        size_t sp = line.find(' ');
        // Method and target must each be followed by a space, so "GET /" fails at i = 1. The
        // version may run to the end of the line.
        if (sp == std::string_view::npos) {
            if (i < 2) return fail("malformed request line");
            parts[i] = line;
        } else {
            parts[i] = line.substr(0, sp);
            line.remove_prefix(sp + 1);
        }
    }
    std::string_view version = parts[2];
    if (version.size() < 7 || version.substr(0, 7) != "HTTP/1.") return fail("not HTTP/1");

    HttpRequest req;
    req.method = std::string(parts[0]);
    std::string_view target = parts[1];
    size_t q = target.find('?');
    // Path and query are parted before decoding, so an escaped %3F stays in the path. Without a
    // question mark q is npos and substr takes the whole target.
    req.path = percent_decode(target.substr(0, q));
    if (q != std::string_view::npos) req.query = parse_query(target.substr(q + 1));
    for (size_t i = 1; i < lines.size(); ++i)
        if (auto field = parse_header_field(lines[i])) req.headers.push_back(std::move(*field));
    return req;
}

std::optional<std::string_view> query_value(const HttpRequest& req, std::string_view key) {
    for (const auto& [k, v] : req.query)
        if (k == key) return std::string_view(v);
    return std::nullopt;
}

ReadOutcome read_request(BufReader& reader) {
    std::string head;
    while (!head_complete(head)) {
        if (head.size() > kMaxRequestHead) return text_response(431, "request head too large\n");
        // Up to two bytes past the limit, so that the CR LF of the closing
        // empty line still fits; anything else past it is refused above.
        size_t room = kMaxRequestHead + 2 - head.size();
        auto n = reader.read_until('\n', head, room);
        if (!n.ok() || *n == 0) return NoAnswer{};
    }
    if (!text::valid_utf8(head)) return text_response(400, "bad request\n");
    std::string_view rest = head;
    while (rest.substr(0, 2) == "\r\n") rest.remove_prefix(2);
    auto parsed = parse_request_head(rest);
    if (!parsed.ok()) return text_response(400, "bad request\n");
    HttpRequest req = std::move(parsed).value();

    // Only bodies with a stated length are read, so this refusal comes before Content-Length is
    // looked at, even when both headers are present.
    if (request_header(req, "transfer-encoding")) return text_response(411, "a Content-Length is needed\n");
    uint64_t length = 0;
    if (auto cl = request_header(req, "content-length")) {
        auto v = parse_content_length(*cl);
        if (!v.ok()) return text_response(400, "bad Content-Length\n");
        // Checked before the body is resized, so an oversized announcement allocates nothing.
        if (*v > kMaxRequestBody) return text_response(413, "request body too large\n");
        length = *v;
    }
    // The body grows as its bytes come: a client announcing 4 MiB and
    // sending nothing holds nothing but its slot until the head's deadline.
    while (req.body.size() < length) {
        size_t have = req.body.size();
        // A body of 150000 bytes is read in steps of 65536, 65536 and 18928.
        size_t step = static_cast<size_t>(std::min<uint64_t>(length - have, kBodyStep));
        req.body.resize(have + step);
        if (!reader.read_exact(req.body.data() + have, step).ok()) return NoAnswer{};
    }
    return req;
}

}  // namespace corvane::web
