// The engine's web API and downloads against the demo engine and a stand-in
// web port that answers with any status and body.
#include <gtest/gtest.h>

#include "corvane/gui/engine_api.hpp"
#include "corvane/host/demo_server.hpp"
#include "corvane/web/web_addr.hpp"
#include "engine_peer.hpp"

namespace corvane::gui {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::EnginePeer;
using testing::http_answer;

// Keeps what a download hands over, in order, and accepts each write. A test can therefore compare
// the delivered bytes even when the download itself ends in an error.
struct Bytes : DownloadSink {
    std::string got;
    Status write(std::string_view b) override {
        got.append(b);
        return {};
    }
};

// Port 0 lets the system pick a free port. The listener is destroyed on return, so nothing listens
// at the returned address and a connection to it is refused at once, with no time-out involved.
std::string closed_addr() {
    auto l = TcpListener::bind(*SocketAddr::parse("127.0.0.1:0"));
    return l->local_addr()->to_string();
}

// The order of choice is a string under "error", then the trimmed body, then the status. The
// status counts only when the body is empty before trimming: 500 with "" gives "HTTP 500", but 503
// with blanks gives an empty text.
TEST(EngineApi, ErrorTextsComeFromTheBody) {
    struct Case {
        uint16_t status;
        std::string body, text;
    };
    const Case cases[] = {
        {404, R"({"error":"no such file"})", "no such file"},
        {400, R"({"error":5})", R"({"error":5})"},  // not a string: the body itself
        {400, R"(["error"])", R"(["error"])"},
        {500, " \r\n engine busy\n", "engine busy"},
        {500, "", "HTTP 500"},
        {503, "  \n", ""},                                // blanks only: trimmed to nothing
        {500, "bad \xff byte", "bad \xEF\xBF\xBD byte"},  // invalid UTF-8 replaced
    };
    for (const auto& c : cases) EXPECT_EQ(http_error_text(c.status, c.body), c.text) << c.body;
}

TEST(EngineApi, CallsAnswerTheEnginesJsonOrSayWhatFailed) {
    struct Case {
        const char* name;
        std::string answer;  // raw bytes of the engine's answer
        // Set when the call must succeed; nullopt means that `error` is compared instead.
        std::optional<json> value;
        std::string error;  // "ADDR" stands for the peer's address
    };
    // For the recordings and logs calls a 404 becomes a fixed sentence whatever its body says,
    // while "foo" keeps the body's text or the bare status. Other statuses on the same names, such
    // as 400 and 500, keep the usual text. The last four cases each break the status line
    // differently: version, protocol, a non-digit in the status, and no space after it.
    const Case cases[] = {
        {"recordings", http_answer(200, R"({"files":[{"name":"a.wav"}],"enabled":true})"),
         json{{"files", {{{"name", "a.wav"}}}}, {"enabled", true}}, ""},
        {"logs", http_answer(200, "[1,2]"), json::array({1, 2}), ""},
        {"logs", http_answer(404, R"({"error":"no endpoint logs"})"), std::nullopt,
         "this engine does not offer its log files (an older version)"},
        {"recordings", http_answer(404, ""), std::nullopt,
         "this engine does not offer its recordings (an older version)"},
        {"recording_rotate", http_answer(404, "not found\n"), std::nullopt,
         "this engine does not offer its recordings (an older version)"},
        {"foo", http_answer(404, R"({"error":"no endpoint foo"})"), std::nullopt, "no endpoint foo"},
        {"foo", http_answer(404, "  nothing here \n"), std::nullopt, "nothing here"},
        {"foo", http_answer(404, ""), std::nullopt, "HTTP 404"},
        {"recordings", http_answer(400, R"({"error":"recording is off"})"), std::nullopt, "recording is off"},
        {"logs", http_answer(500, ""), std::nullopt, "HTTP 500"},
        {"logs", "HTTP/2 200 OK\r\nContent-Length: 2\r\n\r\n{}", std::nullopt, "ADDR: not an HTTP response"},
        {"logs", "FTP 200 OK\r\n\r\n", std::nullopt, "ADDR: not an HTTP response"},
        {"logs", "HTTP/1.1 2x0 OK\r\n\r\n", std::nullopt, "ADDR: not an HTTP response"},
        {"logs", "HTTP/1.1 200\r\n\r\n", std::nullopt, "ADDR: not an HTTP response"},
    };
    for (const auto& c : cases) {
        // A new peer for each case, so that seen() below holds this one call and no earlier ones.
        EnginePeer peer({{std::string("/api/") + c.name, EnginePeer::raw(c.answer)}});
        auto got = engine_api_call(peer.addr(), c.name, json::object());
        if (c.value) {
            ASSERT_TRUE(got.ok()) << c.answer << ": " << got.error();
            EXPECT_EQ(*got, *c.value);
        } else {
            // An ASSERT, because error() is read next and has a meaning only for a failed call.
            ASSERT_FALSE(got.ok()) << c.answer;
            std::string want = c.error;
            // The address is known only once the peer exists, so the table holds a four-character
            // mark that is swapped here.
            if (want.starts_with("ADDR")) want.replace(0, 4, peer.addr());
            EXPECT_EQ(got.error(), want) << c.answer;
        }
        auto seen = peer.seen();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].method, "POST");
        EXPECT_EQ(seen[0].body, "{}");
    }
}

TEST(EngineApi, CallsThatCannotReachTheEngineNameItsAddress) {
    EnginePeer slow({{"/api/recordings", EnginePeer::raw(http_answer(200, "{}"), 1500ms)}});
    // The first body breaks off after 11 characters, so the parser fails at column 12, one past
    // the end. The second states a length of 10 but carries 2 bytes.
    EnginePeer garbled({{"/api/logs", EnginePeer::raw(http_answer(200, "{\"files\": ["))},
                        {"/api/recordings", EnginePeer::raw(http_answer(200, "{}", 10))}});
    EngineApiTimings quick;
    quick.call_timeout = 300ms;
    const std::string closed = closed_addr();

    auto t0 = std::chrono::steady_clock::now();
    // The peer holds its answer for 1500 ms, well past the 300 ms limit, and the message gives
    // that limit in seconds.
    EXPECT_EQ(engine_api_call(slow.addr(), "recordings", json::object(), quick).error(),
              slow.addr() + ": no answer within 0.3 s");
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 2500ms);
    EXPECT_EQ(engine_api_call(closed, "logs", json::object()).error(), closed + ": Connection refused (os error 111)");
    // A find() result of 0 means that the message starts with this text; the wording after it is
    // left open.
    EXPECT_EQ(engine_api_call("https://station:8320", "logs", json::object()).error().find("https://station:8320: "),
              0u);
    auto bad = engine_api_call(garbled.addr(), "logs", json::object());
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().find(garbled.addr() + ": parse error at line 1, column 12"), 0u) << bad.error();
    EXPECT_EQ(engine_api_call(garbled.addr(), "recordings", json::object()).error(),
              garbled.addr() + ": the answer ended early (2 of 10 bytes)");
}

// The calls must give the same fixed sentences as the 404 cases above. A download passes on the
// server's own words instead, and that error text must not end up in the sink.
TEST(EngineApi, TheDemoEngineOffersNoRecordingsNorLogs) {
    auto demo = host::demo_server_start_hf();
    ASSERT_TRUE(demo.ok()) << demo.error();
    const std::string addr = (*demo)->address();
    EXPECT_EQ(engine_api_call(addr, "recordings", json::object()).error(),
              "this engine does not offer its recordings (an older version)");
    EXPECT_EQ(engine_api_call(addr, "recording_rotate", json::object()).error(),
              "this engine does not offer its recordings (an older version)");
    EXPECT_EQ(engine_api_call(addr, "logs", json::object()).error(),
              "this engine does not offer its log files (an older version)");
    Bytes sink;
    EXPECT_EQ(http_get_download(addr, "/recordings/x.wav", sink).error(), "this server has no recordings");
    EXPECT_EQ(sink.got, "");
}

// A download route that sends its head and part of the body, then stalls.
EnginePeer::Route stalls_after(std::string head_and_part) {
    // The route runs after this function has returned, so it owns its bytes. Sleeping before it
    // returns keeps the connection quiet but open, so that the reader meets its time-out and not
    // an early end.
    return [bytes = std::move(head_and_part)](web::HttpConnection& c) {
        (void)c.writer.write_all(bytes);
        std::this_thread::sleep_for(1500ms);
    };
}

TEST(EngineApi, DownloadsCopyTheWholeBodyOrSayWhyNot) {
    const std::string body(20000, 'r');
    // Without a Content-Length, open.wav is complete when the connection closes. The stated
    // lengths of cut.wav and stall.wav are 1000, more than they send. "+3" is read as 3, so
    // plus.wav yields "abc" out of "abcdef".
    EnginePeer peer({
        {"/recordings/whole.wav", EnginePeer::raw(http_answer(200, body, std::nullopt, "audio/wav"))},
        {"/recordings/cut.wav", EnginePeer::raw(http_answer(200, std::string(600, 'c'), 1000))},
        {"/recordings/open.wav",
         EnginePeer::raw("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + std::string(700, 'o'))},
        {"/recordings/plus.wav", EnginePeer::raw("HTTP/1.1 200 OK\r\nContent-Length: +3\r\n\r\nabcdef")},
        {"/recordings/badlen.wav", EnginePeer::raw("HTTP/1.1 200 OK\r\nContent-Length: 3x\r\n\r\nabcdef")},
        {"/recordings/gone.wav", EnginePeer::raw(http_answer(404, R"({"error":"no such file"})"))},
        {"/recordings/big-error.wav", EnginePeer::raw(http_answer(500, std::string(70000, 'e')))},
        {"/recordings/h2.wav", EnginePeer::raw("HTTP/2 200 OK\r\n\r\n")},
        {"/recordings/stall.wav", stalls_after(http_answer(200, std::string(100, 's'), 1000))},
        {"/recordings/slow.wav", EnginePeer::raw(http_answer(200, "x"), 1500ms)},
    });
    // The short read time-out only where the peer stalls: a loaded machine
    // may pause the others longer than that.
    EngineApiTimings quick;
    quick.read_timeout = 300ms;
    struct Case {
        const char* path;
        std::string bytes;    // what the sink must hold
        std::string error;    // "" for success; "ADDR" stands for the address
        bool stalls = false;  // read with the short time-out
    };
    // An error answer leaves the sink empty and its body becomes the message, cut at 65536 bytes:
    // big-error.wav sends 70000. Bytes that arrived before a failure stay in the sink, 600 for
    // cut.wav and 100 for stall.wav.
    const Case cases[] = {
        {"/recordings/whole.wav", body, ""},
        {"/recordings/cut.wav", std::string(600, 'c'), "the download ended early (600 of 1000 bytes)"},
        {"/recordings/open.wav", std::string(700, 'o'), ""},
        {"/recordings/plus.wav", "abc", ""},
        {"/recordings/badlen.wav", "abcdef", ""},  // a length that does not parse counts as none
        {"/recordings/gone.wav", "", "no such file"},
        {"/recordings/big-error.wav", "", std::string(65536, 'e')},
        {"/recordings/h2.wav", "", "ADDR: not an HTTP response"},
        // The time-out names the engine's address once, wherever it struck.
        {"/recordings/stall.wav", std::string(100, 's'), "ADDR: no answer within 0.3 s", true},
        {"/recordings/slow.wav", "", "ADDR: no answer within 0.3 s", true},
    };
    for (const auto& c : cases) {
        Bytes sink;
        auto got = http_get_download(peer.addr(), c.path, sink, c.stalls ? quick : EngineApiTimings{});
        // Compared before the result is looked at, since the sink's content matters for failed
        // downloads too.
        EXPECT_EQ(sink.got, c.bytes) << c.path;
        if (c.error.empty()) {
            ASSERT_TRUE(got.ok()) << c.path << ": " << got.error();
            // On success the result is the number of bytes written to the sink.
            EXPECT_EQ(*got, c.bytes.size()) << c.path;
        } else {
            ASSERT_FALSE(got.ok()) << c.path;
            std::string want = c.error;
            if (want.starts_with("ADDR")) want.replace(0, 4, peer.addr());
            EXPECT_EQ(got.error(), want) << c.path;
        }
    }
}

TEST(EngineApi, ADownloadCarriesTheAddressesTokenAndSaysWhyItCouldNotStart) {
    // The route is listed under the decoded path with a blank, while the download below asks for
    // it with %20.
    EnginePeer peer({{"/logs/a b.log", EnginePeer::raw(http_answer(200, "log"))}}, nullptr, "s3cret");
    // The token is part of the engine's address, not of the download path; the download must move
    // it into the query of its own request.
    const std::string with_token = "http://" + peer.addr() + "/?token=s3cret";
    Bytes sink;
    auto got = http_get_download(with_token, "/logs/a%20b.log", sink);
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(sink.got, "log");
    auto seen = peer.seen();
    // Stops here if nothing was recorded, as seen[0] would then be out of range.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].target_query, "token=s3cret");

    Bytes refused;
    // The parser's message alone (it names the address itself).
    EXPECT_EQ(http_get_download("https://" + peer.addr(), "/logs/x", refused).error(),
              web::parse_web_addr("https://" + peer.addr()).error());
    const std::string closed = closed_addr();
    // Here the address parses and the connection fails, so the message does get the address in
    // front.
    EXPECT_EQ(http_get_download(closed, "/logs/x", refused).error(), closed + ": Connection refused (os error 111)");
}

}  // namespace
}  // namespace corvane::gui
