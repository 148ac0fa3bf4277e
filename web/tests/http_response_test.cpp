/*
 * Checks the text the server writes in front of a body, and the tables behind it.
 * format_response_head is compared byte for byte, so the order of the headers is part of what
 * these tests hold fixed. The reason text and the media type are plain lookups, each with a
 * fallback for unknown input.
 */
#include <gtest/gtest.h>

#include "corvane/web/http_message.hpp"

namespace corvane::web {
namespace {

// The inner call adds "Allow" first, so it also comes first after the fixed headers. The body "not
// found\n" has 10 bytes, which is the length passed in and written out.
TEST(ResponseHead, FixedOrderAndExtraHeaders) {
    auto r = response_with_header(response_with_header(text_response(404, "not found\n"), "Allow", "GET"), "X-B", "2");
    EXPECT_EQ(format_response_head(r, r.body.size()),
              "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 10\r\n"
              "Connection: close\r\nX-Content-Type-Options: nosniff\r\nReferrer-Policy: no-referrer\r\n"
              "Allow: GET\r\nX-B: 2\r\n\r\n");
}

// The type is one of the headers, but the head carries it in its fixed place:
// the first one in any case of its name and wherever it stands, once.
TEST(ResponseHead, TheTypeTakesItsFixedPlaceOnce) {
    // This block follows the type, or the status line if there is no type, and comes before the
    // extra headers.
    const std::string fixed =
        "Content-Length: 0\r\nConnection: close\r\nX-Content-Type-Options: nosniff\r\n"
        "Referrer-Policy: no-referrer\r\n";
    // With two types the first, "a/b", moves to the front and the second stays among the extra
    // headers. "Content-Typ" and "X-Content-Type" are not taken for the type, so the whole name
    // has to match. Without a type no such line is written.
    struct Case {
        Pairs headers;
        std::string head;
    } cases[] = {
        {{{"X-A", "1"}, {"content-type", "text/html"}},
         "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n" + fixed + "X-A: 1\r\n\r\n"},
        {{{"CONTENT-TYPE", "a/b"}, {"Content-Type", "c/d"}},
         "HTTP/1.1 200 OK\r\nContent-Type: a/b\r\n" + fixed + "Content-Type: c/d\r\n\r\n"},
        {{{"Content-Typ", "x"}, {"X-Content-Type", "y"}},
         "HTTP/1.1 200 OK\r\n" + fixed + "Content-Typ: x\r\nX-Content-Type: y\r\n\r\n"},
        {{}, "HTTP/1.1 200 OK\r\n" + fixed + "\r\n"},
    };
    for (const auto& c : cases) {
        // A fresh response has status 200, which the expected heads rely on.
        HttpResponse r;
        r.headers = c.headers;
        EXPECT_EQ(format_response_head(r, 0), c.head) << testing::PrintToString(c.headers);
    }
}

// 418 and 302 stand for codes without a text of their own and get "Error". A status the server
// starts to use needs its own entry, or clients see that word.
TEST(ResponseHead, ReasonTexts) {
    std::pair<int, const char*> cases[] = {{101, "Switching Protocols"},
                                           {200, "OK"},
                                           {204, "No Content"},
                                           {304, "Not Modified"},
                                           {400, "Bad Request"},
                                           {401, "Unauthorized"},
                                           {403, "Forbidden"},
                                           {404, "Not Found"},
                                           {405, "Method Not Allowed"},
                                           {409, "Conflict"},
                                           {411, "Length Required"},
                                           {413, "Payload Too Large"},
                                           {426, "Upgrade Required"},
                                           {431, "Request Header Fields Too Large"},
                                           {500, "Internal Server Error"},
                                           {503, "Service Unavailable"},
                                           {418, "Error"},
                                           {302, "Error"}};
    for (auto [code, text] : cases) EXPECT_EQ(reason_text(static_cast<uint16_t>(code)), text) << code;
}

// The extension is matched with its case, so "x.JS" is unknown and gets the general binary type. A
// name without a dot is matched as a whole: "js" counts as a script, while "noext" finds nothing.
TEST(MimeForPath, Table) {
    std::pair<const char*, const char*> cases[] = {{"index.html", "text/html; charset=utf-8"},
                                                   {"a.js", "text/javascript; charset=utf-8"},
                                                   {"a.mjs", "text/javascript; charset=utf-8"},
                                                   {"a.css", "text/css; charset=utf-8"},
                                                   {"i.svg", "image/svg+xml"},
                                                   {"i.png", "image/png"},
                                                   {"favicon.ico", "image/x-icon"},
                                                   {"f.woff2", "font/woff2"},
                                                   {"d.json", "application/json"},
                                                   {"r.txt", "text/plain; charset=utf-8"},
                                                   {"x.JS", "application/octet-stream"},
                                                   {"js", "text/javascript; charset=utf-8"},
                                                   {"a.tar.gz", "application/octet-stream"},
                                                   {"noext", "application/octet-stream"}};
    for (auto [p, m] : cases) EXPECT_EQ(mime_for_path(p), m) << p;
}

}  // namespace
}  // namespace corvane::web
