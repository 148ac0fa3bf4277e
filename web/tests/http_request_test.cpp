/*
 * Checks how a request is read and parsed, entirely from bytes in memory. The first tests call the
 * parsers for the head, the length and percent escapes directly. The later ones run read_request
 * over a BufReader, where the result is a request, a ready refusal or no answer, and outcome()
 * turns these into one string that a table can compare. The last tests pin the size limits and
 * check which bytes stay in the reader.
 */
#include <gtest/gtest.h>

#include "corvane/web/http_message.hpp"

namespace corvane::web {
namespace {

// Reads a request from the given bytes, delivered `chunk` bytes at a time.
ReadOutcome read_from(std::string bytes, size_t chunk = SIZE_MAX) {
    // The reader ends with this call, so a test that looks at the bytes after the request has to
    // build its own.
    BufReader r(std::make_unique<StringReader>(std::move(bytes), chunk));
    return read_request(r);
}

// "REQ" for a request, "none" for no answer, else "status body".
std::string outcome(const ReadOutcome& o) {
    if (std::holds_alternative<NoAnswer>(o)) return "none";
    if (auto* r = std::get_if<HttpResponse>(&o)) return std::to_string(r->status) + " " + r->body;
    return "REQ";
}

// Single spaces separate the parts, and the method keeps its case. The version only has to begin
// with "HTTP/1.", so 1.9 and a bare "1." pass while "HTTP/1" and 2.0 fail. In the path a plus
// becomes a space, a broken escape stays as written, and a byte that is not UTF-8 becomes U+FFFD.
TEST(ParseRequestHead, RequestLine) {
    struct Case {
        const char* head;
        bool ok;
        const char* method;
        const char* path;
    } cases[] = {
        {"GET / HTTP/1.1\r\n\r\n", true, "GET", "/"},
        {"get /x HTTP/1.0\r\n\r\n", true, "get", "/x"},
        {"GET / HTTP/1.9 trailing words\r\n\r\n", true, "GET", "/"},
        {"GET / HTTP/1.\r\n\r\n", true, "GET", "/"},
        {"GET  / HTTP/1.1\r\n\r\n", false, "", ""},
        {"GET / HTTP/2.0\r\n\r\n", false, "", ""},
        {"GET / HTTP/1\r\n\r\n", false, "", ""},
        {"GET /\r\n\r\n", false, "", ""},
        {"\r\n", false, "", ""},
        {"", false, "", ""},
        {"GET /a%20b+c HTTP/1.1\r\n\r\n", true, "GET", "/a b c"},
        {"GET /100% HTTP/1.1\r\n\r\n", true, "GET", "/100%"},
        {"GET /%zz HTTP/1.1\r\n\r\n", true, "GET", "/%zz"},
        {"GET /%C3%A9%ff HTTP/1.1\r\n\r\n", true, "GET", "/\xC3\xA9\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        auto r = parse_request_head(c.head);
        EXPECT_EQ(r.ok(), c.ok) << c.head;
        // EXPECT_EQ does not stop the test, so the value is read only if there is one and the case
        // expects it.
        if (!r.ok() || !c.ok) continue;
        EXPECT_EQ(r->method, c.method);
        EXPECT_EQ(r->path, c.path);
    }
}

// An empty piece between two ampersands is dropped, a name without "=" gets an empty value, and
// only the first "=" splits, so c=x=y gives "x=y". Header values lose Unicode spaces too: the
// bytes around the last "v" are a no-break space and an ideographic space.
TEST(ParseRequestHead, HeadersAndQuery) {
    auto r = parse_request_head(
        "GET /p?a=1&&b&c=x=y&a=%41 HTTP/1.1\r\nX-Name :  v \r\nno colon line\r\n"
        "Host: h:1\r\nhost: second\r\nEmpty:\r\nU: \xC2\xA0v\xE3\x80\x80\r\n\r\n");
    ASSERT_TRUE(r.ok());
    Pairs q{{"a", "1"}, {"b", ""}, {"c", "x=y"}, {"a", "A"}};
    EXPECT_EQ(r->query, q);
    Pairs h{{"x-name", "v"}, {"host", "h:1"}, {"host", "second"}, {"empty", ""}, {"u", "v"}};
    EXPECT_EQ(r->headers, h);
    EXPECT_EQ(request_header(*r, "host"), "h:1");
    // Names are stored in lower case and the lookup compares them exactly, so callers must ask in
    // lower case.
    EXPECT_EQ(request_header(*r, "Host"), std::nullopt);
    EXPECT_EQ(query_value(*r, "a"), "1");
}

// One leading plus is allowed and nothing is trimmed. The largest 64-bit value is accepted, and
// one more is an error instead of wrapping round to 0.
TEST(ParseContentLength, Forms) {
    struct Case {
        const char* in;
        bool ok;
        uint64_t v;
    } cases[] = {{"0", true, 0},
                 {"+5", true, 5},
                 {"18446744073709551615", true, UINT64_MAX},
                 {"18446744073709551616", false, 0},
                 {"", false, 0},
                 {"+", false, 0},
                 {"-", false, 0},
                 {"-1", false, 0},
                 {"5 ", false, 0},
                 {"0x10", false, 0},
                 {"++5", false, 0}};
    for (const auto& c : cases) {
        auto r = parse_content_length(c.in);
        EXPECT_EQ(r.ok(), c.ok) << c.in;
        if (r.ok()) {
            EXPECT_EQ(*r, c.v);
        }
    }
}

TEST(PercentDecode, Forms) {
    EXPECT_EQ(percent_decode("a+b%2Bc%2b"), "a b+c+");
    EXPECT_EQ(percent_decode("%"), "%");
    EXPECT_EQ(percent_decode("%4"), "%4");
    // "%4g" is not an escape and stays, but decoding goes on behind it, so "%41" still becomes
    // "A".
    EXPECT_EQ(percent_decode("%4g%41"), "%4gA");
    EXPECT_EQ(percent_decode("%E2%82"), "\xEF\xBF\xBD");  // one maximal invalid part
    EXPECT_EQ(percent_decode("%80%80"), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

// A complete but wrong request gets a refusal, while a stream that ends inside the head or the
// body gets no answer. The 413 case sends no body at all, so the size must be judged from the
// header before any body is awaited. Of two Content-Length headers the first counts, and a
// Transfer-Encoding leads to 411 even beside a length.
TEST(ReadRequest, Outcomes) {
    struct Case {
        std::string bytes;
        std::string want;
    } cases[] = {
        {"GET / HTTP/1.1\r\nHost: a\r\n\r\n", "REQ"},
        {"\r\n", "400 bad request\n"},
        {"\r\n\r\nGET / HTTP/1.1\r\n\r\n", "400 bad request\n"},  // a lone CR LF completes the head
        {"GET / HTTP/1.1\r\nHost: a\n\n", "none"},                // bare LF never completes
        {"GET / HTTP/1.1\r\nHost: a\r\n", "none"},                // peer closed inside the head
        {"", "none"},
        {"GET / HTTP/1.1\r\nX: \xff\r\n\r\n", "400 bad request\n"},
        {"GARBAGE\r\n\r\n", "400 bad request\n"},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: identity\r\nContent-Length: 1\r\n\r\nx",
         "411 a Content-Length is needed\n"},
        {"POST / HTTP/1.1\r\nContent-Length: five\r\n\r\n", "400 bad Content-Length\n"},
        {"POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", "400 bad Content-Length\n"},
        {"POST / HTTP/1.1\r\nContent-Length: 4194305\r\n\r\n", "413 request body too large\n"},
        {"POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\nabc", "none"},  // short body
        {"POST / HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: x\r\n\r\nabc", "REQ"},
    };
    for (const auto& c : cases) {
        // Pieces of 1 and 7 bytes split the CR LF CR LF at different places, so its end must be
        // found across reads.
        for (size_t chunk : {SIZE_MAX, size_t{1}, size_t{7}})
            EXPECT_EQ(outcome(read_from(c.bytes, chunk)), c.want) << c.bytes << " chunk " << chunk;
    }
}

// The reader may already have buffered the second request while reading the first. The body must
// take exactly 5 bytes and leave the rest for the next read.
TEST(ReadRequest, BodyAndFollowingBytesStayInReader) {
    BufReader r(std::make_unique<StringReader>(
        "POST /x HTTP/1.1\r\nContent-Length: +5\r\n\r\nhelloGET /second HTTP/1.1\r\n\r\n"));
    auto o = read_request(r);
    ASSERT_EQ(outcome(o), "REQ");
    EXPECT_EQ(std::get<HttpRequest>(o).body, "hello");
    std::string rest;
    ASSERT_TRUE(r.read_to_end(rest, 1000).ok());
    EXPECT_EQ(rest, "GET /second HTTP/1.1\r\n\r\n");
}

TEST(ReadRequest, LargestBodyIsAccepted) {
    std::string body(kMaxRequestBody, 'b');
    // The length is written out here, so it has to change together with kMaxRequestBody.
    auto o = read_from("POST / HTTP/1.1\r\nContent-Length: 4194304\r\n\r\n" + body);
    ASSERT_EQ(outcome(o), "REQ");
    EXPECT_EQ(std::get<HttpRequest>(o).body.size(), kMaxRequestBody);
}

// A head of exactly `total` bytes whose last four are CR LF CR LF.
std::string head_of(size_t total) {
    // The fixed parts take 19 + 4 bytes, so `total` must be at least 23 or the unsigned
    // subtraction wraps round.
    std::string start = "GET / HTTP/1.1\r\nX: ";
    std::string end = "\r\n\r\n";
    return start + std::string(total - start.size() - end.size(), 'a') + end;
}

TEST(ReadRequest, HeadLimitBoundary) {
    // Only the closing empty line may carry the head past 16384 bytes.
    for (size_t chunk : {SIZE_MAX, size_t{1}, size_t{1000}}) {
        // Without its closing CR LF, a head of 16386 bytes counts 16384 and just fits. One of
        // 16387 counts 16385 and is refused.
        EXPECT_EQ(outcome(read_from(head_of(16384), chunk)), "REQ");
        EXPECT_EQ(outcome(read_from(head_of(16385), chunk)), "REQ");
        EXPECT_EQ(outcome(read_from(head_of(16386), chunk)), "REQ");
        EXPECT_EQ(outcome(read_from(head_of(16387), chunk)), "431 request head too large\n");
        // One line of 20000 bytes is refused without being read to its end.
        EXPECT_EQ(outcome(read_from("GET / HTTP/1.1\r\nX: " + std::string(20000, 'a'), chunk)),
                  "431 request head too large\n");
    }
}

TEST(ReadRequest, OverlongLineIsNotReadPastTheLimit) {
    std::string bytes = "GET / HTTP/1.1\r\nX: " + std::string(100000, 'a') + "\r\n\r\n";
    BufReader r(std::make_unique<StringReader>(bytes, 1));
    EXPECT_EQ(outcome(read_request(r)), "431 request head too large\n");
    std::string rest;
    ASSERT_TRUE(r.read_to_end(rest, 200000).ok());
    // At most 16384 + 2 bytes may be gone from the reader. Of the 100023 bytes here, at least
    // 83637 must be left.
    EXPECT_GE(rest.size(), bytes.size() - 16386);
}

}  // namespace
}  // namespace corvane::web
