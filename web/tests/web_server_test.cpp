// The built-in web server's start and route order, over real connections.
#include "corvane/web/web_server.hpp"

#include <gtest/gtest.h>

#include "corvane/web/http_message.hpp"
#include "corvane/web/static_ui.hpp"
#include "test_support.hpp"
#include "web_fixture.hpp"

namespace corvane::web {
namespace {

using testing::TestApi;
using testing::TestEvents;

// The status stays 0, which no case expects, when the raw text has no blank line or does not begin
// as an HTTP/1.1 answer. A broken exchange therefore shows up as a wrong status.
struct Answer {
    int status = 0;
    std::string head;
    std::string body;
    // Matches a whole header line in its exact case. The CR LF in front rules out the status line
    // and the tail of a longer line, and the one behind rules out a longer value: "Content-Length:
    // 10" does not match "Content-Length: 100".
    bool has(const std::string& header_line) const {
        return head.find("\r\n" + header_line + "\r\n") != std::string::npos;
    }
};

Answer parse_answer(const std::string& raw) {
    Answer a;
    const size_t end = raw.find("\r\n\r\n");
    if (end == std::string::npos) return a;
    // Two of the four separator bytes stay in the head, because has() needs a CR LF behind the
    // last header too. The body begins after all four.
    a.head = raw.substr(0, end + 2);
    a.body = raw.substr(end + 4);
    if (raw.starts_with("HTTP/1.1 ")) a.status = std::stoi(raw.substr(9, 3));
    return a;
}

// The length is given apart from the bytes so that a recording can announce more than it holds.
TestApi::File file(std::string name, std::string bytes, uint64_t length, std::string type = "application/octet-stream",
                   std::vector<std::pair<std::string, std::string>> headers = {}) {
    return TestApi::File{std::move(name), std::move(bytes), length, std::move(type), std::move(headers)};
}

class WebServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        events = std::make_shared<TestEvents>();
        api = std::make_shared<TestApi>(events);
        api->recordings["a.bin"] = file("a\"b c", "0123456789", 10);
        api->recordings["short.bin"] = file("short.bin", "0123456789", 100);
        // The CR LF inside the content type would begin a header of its own if it were copied into
        // the head, so this download must end in a 500.
        api->recordings["evil.bin"] = file("evil.bin", "x", 1, "text/plain\r\nX-Evil: 1");
        api->recordings["hdr.bin"] = file("hdr.bin", "x", 1, "audio/wav", {{"X-One", "1"}, {"X-Two", "2"}});
        std::string big(20000, 'z');
        // The repeating alphabet makes a lost, doubled or swapped piece visible in the comparison,
        // which 20000 equal letters would hide except by their number.
        for (size_t i = 0; i < big.size(); ++i) big[i] = char('a' + i % 26);
        api->recordings["big.bin"] = file("big.bin", big, big.size());
        start({});
    }
    // SetUp calls this without endpoints. A test that needs endpoints calls it again, which
    // replaces both the server and the address, so later requests go to the new server. A failed
    // ASSERT leaves only this function, not the test that called it.
    void start(std::vector<Endpoint> endpoints) {
        WebServerOptions o;
        o.bind = "127.0.0.1";
        o.name = "test status port";
        // No token is set, yet the start succeeds because the bind is loopback. The same options
        // on every interface are refused, as the StartWebServer test shows.
        o.require_token = true;
        o.endpoints = std::move(endpoints);
        auto s = start_web_server(std::move(o), events, api);
        ASSERT_TRUE(s.ok()) << s.error();
        server = std::move(*s);
        addr = *SocketAddr::parse(server.address());
    }
    // Sends one request whose Host is the server's own address and port, so the Host check lets it
    // through. Each line in extra_headers must bring its own CR LF. An empty body sends no
    // Content-Length at all.
    Answer ask(const std::string& method, const std::string& target, const std::string& body = "",
               const std::string& extra_headers = "") {
        std::string req = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(addr.port()) +
                          "\r\n" + extra_headers;
        if (!body.empty()) req += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        req += "\r\n" + body;
        return parse_answer(testing::exchange(addr, req));
    }

    // Members are destroyed in reverse order, so the server goes before the API and the event
    // source it was given.
    std::shared_ptr<TestEvents> events;
    std::shared_ptr<TestApi> api;
    StartedWebServer server;
    SocketAddr addr;
};

// Each row is one request, and rows that could fail in two ways fix which check comes first. PUT
// on an unknown name is a 404 while PUT on echo is a 405, so the name is looked up before the
// method is judged.
TEST_F(WebServerTest, RoutesAnswerInOrderWithTheirTexts) {
    struct Case {
        const char* method;
        const char* target;
        const char* body;
        int status;
        const char* want_body;
        const char* want_header;  // a header line the answer must carry, or ""
    };
    // Nested deeper than a reply or an answer can be copied or written on a
    // thread's stack, and nested as deep as may still be used.
    const std::string too_deep = "{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
    // The table keeps only c_str() pointers into these two strings, so both must outlive the loop.
    // This one has 501 levels with the outer object and must come back byte for byte.
    const std::string deep_enough = "{\"a\":" + std::string(500, '[') + std::string(500, ']') + "}";
    // Echoed objects come back with sorted keys, so b, a is answered as a, b, and a body of white
    // space counts as no arguments. File names are percent-decoded before they are judged. A
    // refused name is escaped twice, once for the quotes in the message and once as JSON, so the
    // single backslash of a%5Cb appears as four.
    const Case cases[] = {
        {"GET", "/nothing", "", 404, "not found\n", "Content-Type: text/plain; charset=utf-8"},
        {"GET", "/ws/x", "", 404, "not found\n", ""},
        {"GET", "/eventsx", "", 404, "not found\n", ""},
        {"GET", "/api/", "", 404, R"({"error":"no endpoint "})", "Cache-Control: no-store"},
        {"POST", "/api/nope", "", 404, R"({"error":"no endpoint nope"})", ""},
        {"PUT", "/api/nope", "", 404, R"({"error":"no endpoint nope"})", ""},
        {"PUT", "/api/echo", "", 405, R"x({"error":"POST (or GET without arguments)"})x", "Allow: GET, POST"},
        {"HEAD", "/api/echo", "", 405, "", "Allow: GET, POST"},
        {"POST", "/api/echo", "  \n", 200, "{}", "Content-Type: application/json"},
        {"POST", "/api/echo", R"({"b":1,"a":[true]})", 200, R"({"a":[true],"b":1})", "Cache-Control: no-store"},
        {"GET", "/api/echo", R"({"x":"y"})", 200, R"({"x":"y"})", ""},
        {"GET", "/api/echo", "", 200, "{}", ""},
        {"POST", "/api/echo", "[1]", 400, R"({"error":"the arguments are a JSON object"})", ""},
        {"POST", "/api/echo", "{", 400, R"({"error":"the arguments are a JSON object"})", ""},
        {"POST", "/api/echo", too_deep.c_str(), 400, R"({"error":"the arguments are a JSON object"})", ""},
        {"POST", "/api/echo", deep_enough.c_str(), 200, deep_enough.c_str(), ""},
        {"POST", "/api/fail", "", 400, R"({"error":"it failed"})", "Content-Type: application/json"},
        {"POST", "/events", "", 405, "GET only\n", "Allow: GET"},
        {"POST", "/ws", "", 405, "a WebSocket starts with GET\n", "Allow: GET"},
        {"GET", "/ws", "", 426, "this is a WebSocket endpoint\n", "Upgrade: websocket"},
        {"POST", "/recordings/a.bin", "", 405, R"({"error":"GET only"})", "Allow: GET, HEAD"},
        {"GET", "/recordings/none.bin", "", 404, R"({"error":"no recording none.bin"})", "Cache-Control: no-store"},
        {"GET", "/logs/x.log", "", 404, R"({"error":"this server offers no log files"})", ""},
        {"GET", "/recordings/..%2Fetc%2Fpasswd", "", 400, R"({"error":"bad file name: \"../etc/passwd\""})", ""},
        {"GET", "/logs/a%5Cb", "", 400, R"({"error":"bad file name: \"a\\\\b\""})", ""},
        {"GET", "/recordings/evil.bin", "", 500, R"({"error":"the download has a bad header"})", ""},
    };
    for (const Case& c : cases) {
        Answer a = ask(c.method, c.target, c.body);
        SCOPED_TRACE(std::string(c.method) + " " + c.target);
        EXPECT_EQ(a.status, c.status) << a.head;
        EXPECT_EQ(a.body, c.want_body);
        if (*c.want_header) {
            EXPECT_TRUE(a.has(c.want_header)) << a.head;
        }
        // Holds for every row, errors and HEAD included: the server says that it ends the
        // connection after the answer.
        EXPECT_TRUE(a.has("Connection: close")) << a.head;
    }
    // Unsafe names never reached the API.
    for (const std::string& n : api->asked_names()) EXPECT_EQ(n.find('/'), std::string::npos) << n;
}

TEST_F(WebServerTest, DownloadSendsHeadInOrderAndStreamsTheFile) {
    Answer a = ask("GET", "/recordings/a.bin");
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, "0123456789");
    EXPECT_TRUE(a.has("Content-Length: 10"));
    // The offered name is a"b c. Its quote would end the quoted file name early, so the quote and
    // the space each become an underscore.
    EXPECT_TRUE(a.has("Content-Disposition: attachment; filename=\"a_b_c\""));
    EXPECT_TRUE(a.has("Cache-Control: no-store"));

    // HEAD announces the length a GET would send but carries no body.
    Answer h = ask("HEAD", "/recordings/a.bin");
    EXPECT_EQ(h.status, 200);
    EXPECT_EQ(h.body, "");
    EXPECT_TRUE(h.has("Content-Length: 10"));

    Answer hdr = ask("GET", "/recordings/hdr.bin");
    // Offsets in the head stand for the order of sending: the server's own headers first, then the
    // file's extra ones in the order of their vector.
    const size_t disp = hdr.head.find("Content-Disposition:");
    const size_t cache = hdr.head.find("Cache-Control: no-store");
    const size_t one = hdr.head.find("X-One: 1");
    const size_t two = hdr.head.find("X-Two: 2");
    EXPECT_TRUE(disp < cache && cache < one && one < two) << hdr.head;
    EXPECT_TRUE(hdr.has("Content-Type: audio/wav"));

    Answer big = ask("GET", "/recordings/big.bin");
    EXPECT_EQ(big.body, api->recordings["big.bin"].bytes);

    // A file that ends early: a shorter body than announced, then the close.
    Answer s = ask("GET", "/recordings/short.bin");
    EXPECT_TRUE(s.has("Content-Length: 100"));
    EXPECT_EQ(s.body, "0123456789");
}

TEST_F(WebServerTest, AccessPolicyGuardsEverythingButTheFrontEndFiles) {
    // The provider is set by a free function and belongs to no single server, so it takes effect
    // on the one already running and must be taken out again before the test ends. Returning
    // nullopt hands the request on to the other routes.
    set_static_ui_provider([](const HttpRequest& r) -> std::optional<HttpResponse> {
        if (r.path != "/") return std::nullopt;
        return response_new(200, "text/html; charset=utf-8", "<p>page</p>");
    });
    // A page whose host name resolves to this machine makes the browser send that name as Host.
    // These requests are written out by hand because ask() adds a Host line of its own.
    const std::string rebinding = "Host: attacker.example\r\n";
    Answer page = parse_answer(testing::exchange(addr, "GET / HTTP/1.1\r\n" + rebinding + "\r\n"));
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.body, "<p>page</p>");
    Answer api_call = parse_answer(testing::exchange(addr, "GET /api/echo HTTP/1.1\r\n" + rebinding + "\r\n"));
    EXPECT_EQ(api_call.status, 403);
    // The Host is right here, so the refusal can come only from the Origin.
    Answer other_site = ask("POST", "/api/echo", "", "Origin: http://evil.example\r\n");
    EXPECT_EQ(other_site.status, 403);
    EXPECT_EQ(other_site.body, "requests from other sites' pages are refused\n");
    set_static_ui_provider(nullptr);
    EXPECT_EQ(ask("GET", "/").status, 404);  // without front-end files: not handled
}

TEST_F(WebServerTest, UserEndpointTakesExactlyItsPath) {
    // Both endpoints share this handler, and the path in its answer shows which one was hit. It
    // receives the connection by value and answers on it itself.
    auto handler = std::make_shared<const EndpointHandler>(
        [](const HttpRequest& r, HttpConnection c) { respond(c, r, text_response(200, "mine " + r.path + "\n")); });
    // Both paths also have a built-in route, which the endpoint must win over: without it, a plain
    // GET /ws is answered with 426. The path /api/fail only shares a prefix and still reaches the
    // API.
    start({Endpoint{"/ws", handler}, Endpoint{"/api/echo", handler}});
    EXPECT_EQ(ask("GET", "/ws").body, "mine /ws\n");
    EXPECT_EQ(ask("POST", "/api/echo", "{}").body, "mine /api/echo\n");
    EXPECT_EQ(ask("POST", "/api/fail").body, R"({"error":"it failed"})");
}

TEST(StartWebServer, BindsAddressFormsAndReportsErrors) {
    auto events = std::make_shared<TestEvents>();
    auto api = std::make_shared<TestApi>();
    // The caller holds the returned server, which keeps its port taken until the test ends. The
    // later case of a port in use relies on that.
    auto start = [&](std::string bind, uint16_t port, std::optional<std::string> token = {}, bool require = true) {
        WebServerOptions o;
        o.bind = std::move(bind);
        o.port = port;
        o.name = "demo status port";
        o.token = std::move(token);
        o.require_token = require;
        return start_web_server(std::move(o), events, api);
    };
    // A blank bind falls back to loopback. Port 0 lets the kernel choose, and the result must
    // report the port chosen, not the 0.
    auto spaces = start("   ", 0);
    ASSERT_TRUE(spaces.ok()) << spaces.error();
    EXPECT_EQ(spaces->host, "127.0.0.1");
    EXPECT_NE(spaces->port, 0);
    EXPECT_FALSE(spaces->startup_line.has_value());

    // Even doubled brackets are stripped from the host. address() puts one pair back, without
    // which the port could not be told from the last group of the IPv6 address.
    auto v6 = start("[[::1]]", 0);
    ASSERT_TRUE(v6.ok()) << v6.error();
    EXPECT_EQ(v6->host, "::1");
    EXPECT_EQ(v6->address(), "[::1]:" + std::to_string(v6->port));

    // Needs a machine whose resolver lists the IPv4 loopback address first for this name.
    auto name = start("localhost", 0);  // the resolver's first address
    ASSERT_TRUE(name.ok()) << name.error();
    EXPECT_EQ(name->host, "127.0.0.1");

    // The .invalid domain is reserved and does not resolve. Only the prefix is compared, since the
    // rest of the text is the resolver's.
    auto unknown = start("no-such-host.invalid", 0);
    ASSERT_FALSE(unknown.ok());
    EXPECT_TRUE(unknown.error().starts_with("no-such-host.invalid: ")) << unknown.error();

    auto exposed = start("0.0.0.0", 8320);
    ASSERT_FALSE(exposed.ok());
    EXPECT_EQ(exposed.error(),
              "demo status port on 0.0.0.0:8320 (every interface) needs a token: set one, or bind "
              "it to 127.0.0.1");
    auto empty_token = start("0.0.0.0", 8320, std::string(""));
    EXPECT_FALSE(empty_token.ok());

    // The first server still listens on this port. 98 is EADDRINUSE on Linux.
    auto taken = start("127.0.0.1", spaces->port);
    ASSERT_FALSE(taken.ok());
    EXPECT_EQ(taken.error(),
              "demo status port 127.0.0.1:" + std::to_string(spaces->port) + ": Address already in use (os error 98)");

    // The token makes the bind refused above acceptable, and the start now also returns a line to
    // show the user, which a loopback bind does not.
    auto with_token = start("0.0.0.0", 0, std::string("T"));
    ASSERT_TRUE(with_token.ok()) << with_token.error();
    ASSERT_TRUE(with_token->startup_line.has_value());
    EXPECT_TRUE(with_token->startup_line->ends_with("every request from another machine needs the token"));
}

}  // namespace
}  // namespace corvane::web
