/*
 * Pins the bytes that event streams put on the wire, from the response heads and keep-alives to
 * single SSE and NDJSON frames, and the rules for file names. The tests compare constants and the
 * results of plain function calls, with no server or socket, so they share no state and need no
 * order.
 */
#include <gtest/gtest.h>

#include "corvane/web/sse.hpp"
#include "corvane/web/web_server.hpp"

namespace corvane::web {
namespace {

// The heads go out byte for byte: browsers and proxies read these exact fields.
TEST(EventStreamHeads, ExactBytes) {
    // The retry line stands after the blank line that ends the head, so it is already the start of
    // the body. It tells an SSE client to wait 2000 ms before it reconnects.
    EXPECT_EQ(kSseHead,
              "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n"
              "Connection: close\r\nX-Accel-Buffering: no\r\nX-Content-Type-Options: nosniff\r\n\r\n"
              "retry: 2000\n\n");
    EXPECT_EQ(kNdjsonHead,
              "HTTP/1.1 200 OK\r\nContent-Type: application/x-ndjson\r\nCache-Control: no-cache\r\n"
              "Connection: close\r\nX-Accel-Buffering: no\r\nX-Content-Type-Options: nosniff\r\n\r\n");
    // A line that starts with a colon is a comment in SSE, so it keeps the connection busy without
    // raising an event.
    EXPECT_EQ(kSseKeepAlive, ": keep-alive\n\n");
    EXPECT_EQ(kNdjsonKeepAlive, "\n");
}

TEST(FormatSseEvent, TypeLineAndOneDataLinePerPiece) {
    struct Case {
        const char* type;
        const char* text;
        const char* want;
    };
    // The text is cut at each line feed, because a raw line break inside a data field would end
    // the field. "a\n" gives two pieces, "a" and an empty one, hence the second, empty data line.
    const Case cases[] = {
        {"log", R"({"type":"log"})", "event: log\ndata: {\"type\":\"log\"}\n\n"},
        {"", "{}", "data: {}\n\n"},
        {"", "a\r\nb", "data: a\ndata: b\n\n"},
        {"", "a\n", "data: a\ndata: \n\n"},
        {"", "a\r\r\nb", "data: a\r\ndata: b\n\n"},  // one CR removed per piece
        {"", "", "data: \n\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(format_sse_event(c.type, c.text), c.want) << c.text;
}

TEST(FrameEvent, NdjsonStripsTrailingLineEndsAndSseTakesTypeFromText) {
    EXPECT_EQ(frame_event(EventForm::Ndjson, "{\"a\":1}\r\n\r\n"), "{\"a\":1}\n");
    EXPECT_EQ(frame_event(EventForm::Ndjson, "{}"), "{}\n");
    EXPECT_EQ(frame_event(EventForm::Sse, R"({"type":"status","x":1})"),
              "event: status\ndata: {\"type\":\"status\",\"x\":1}\n\n");
    // Without a "type" member there is no event line, and a browser then raises the default
    // "message" event.
    EXPECT_EQ(frame_event(EventForm::Sse, R"({"kind":"x"})"), "data: {\"kind\":\"x\"}\n\n");
}

TEST(SanitizeDownloadName, OneUnderscorePerCodePoint) {
    struct Case {
        const char* name;
        const char* want;
    };
    const Case cases[] = {
        {"a\"b c", "a_b_c"},
        {"caf\xc3\xa9.log", "caf_.log"},  // one "_" for the letter, not one per byte
        {"a\\b", "a_b"},
        {"x\ty\x7f", "x_y_"},
        {"rec-2026.wav", "rec-2026.wav"},
        {"\xf0\x9f\x93\xbb", "_"},
    };
    for (const Case& c : cases) EXPECT_EQ(sanitize_download_name(c.name), c.want) << c.name;
}

TEST(IsSafeFileName, RefusesPathsAndControlCharacters) {
    // Two dots are refused even inside a name, as in "x..y", while a single leading dot passes
    // below.
    for (const char* bad : {"", "../x", "a/b", "a\\b", "..", "x..y", "a\tb", "\x7f"})
        EXPECT_FALSE(is_safe_file_name(bad)) << bad;
    // The length is given because a view of the bare literal would end at the NUL and test just
    // "a".
    EXPECT_FALSE(is_safe_file_name(std::string_view("a\0b", 3)));
    for (const char* good : {"corvane.log", "rx 2026-01-01.wav", ".hidden", "caf\xc3\xa9"})
        EXPECT_TRUE(is_safe_file_name(good)) << good;
}

}  // namespace
}  // namespace corvane::web
