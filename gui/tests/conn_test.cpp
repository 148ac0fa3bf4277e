// The engine status link against the real demo engine, a closed port, and a
// small scripted WebSocket server for what the demo never sends.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "corvane/base/json_text.hpp"
#include "corvane/gui/conn.hpp"
#include "corvane/gui/link_commands.hpp"
#include "corvane/host/demo_server.hpp"
#include "corvane/web/buf_reader.hpp"
#include "corvane/web/ws_client.hpp"
#include "corvane/web/ws_frame.hpp"
#include "corvane/web/ws_handshake.hpp"
#include "rigctld_peer.hpp"
#include "test_shell.hpp"

namespace corvane::gui {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::FakeShell;
using testing::Harness;

// Quick retries, so that a test sees several attempts within a second. The
// handshake keeps a time-out a loaded machine meets: a connect that timed out
// would report the link down before it comes up.
ConnTimings fast() {
    ConnTimings t;
    t.connect_timeout = 5s;
    t.wait_step = 10ms;
    t.wait_steps = 5;
    return t;
}

SharedStates states_with(ConnTimings timings) {
    auto s = testing::fresh_states();
    s.conn = std::make_shared<Conn>(timings);
    return s;
}

std::vector<json> status_msgs(FakeShell& shell, size_t from = 0) {
    std::lock_guard lock(shell.mu);
    std::vector<json> out;
    for (size_t i = from; i < shell.events.size(); ++i) {
        EXPECT_EQ(shell.events[i].first, "status-msg");
        out.push_back(json::parse(shell.events[i].second));
    }
    return out;
}
size_t event_count(FakeShell& shell) {
    std::lock_guard lock(shell.mu);
    return shell.events.size();
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 15000ms) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(5ms);
    }
    return done();
}

// The index of the first status message from `from` on that matches.
std::optional<size_t> find_msg(FakeShell& shell, const std::function<bool(const json&)>& match, size_t from = 0) {
    auto msgs = status_msgs(shell, from);
    for (size_t i = 0; i < msgs.size(); ++i)
        if (match(msgs[i])) return from + i;
    return std::nullopt;
}
std::optional<size_t> wait_msg(FakeShell& shell, const std::function<bool(const json&)>& match, size_t from = 0) {
    std::optional<size_t> at;
    wait_until([&] { return (at = find_msg(shell, match, from)).has_value(); });
    return at;
}
auto is_type(const char* type) {
    return [type](const json& m) { return m.is_object() && m.value("type", "") == type; };
}
auto is_conn(bool up, const std::string& addr) {
    return [up, addr](const json& m) {
        return m.is_object() && m.value("type", "") == "conn" && m["up"] == up && m["addr"] == addr;
    };
}

host::DemoHandle start_demo() {
    auto demo = host::demo_server_start_hf();
    EXPECT_TRUE(demo.ok()) << (demo.ok() ? "" : demo.error());
    return std::move(demo).value();
}

// A port nothing listens on: bound but not listening while it is held, so
// that no other test is handed it meanwhile.
using hamlib_binding::testing::PortHold;
std::string held_addr(const PortHold& hold) { return "127.0.0.1:" + std::to_string(hold.port); }

// Retires the test's threads and waits until they have ended: a thread in
// the middle of a handshake notices at its end, within the connect time-out.
void retire(Harness& h) {
    h.states.conn->disconnect(*h.shell);
    EXPECT_TRUE(wait_until([&] { return h.states.conn->threads_alive() == 0; }, 15000ms));
}

TEST(ConnLink, ConnectToTheDemoAnswersItsAddressThenRelaysItsMessages) {
    auto demo = start_demo();
    Harness h(std::nullopt, states_with(fast()));
    auto out = h.call("connect", json{{"addr", "  " + demo->address() + "\t"}});
    ASSERT_TRUE(out.ok) << out.text;
    EXPECT_EQ(out.text, json(demo->address()).dump());

    auto up = wait_msg(*h.shell, is_type("conn"));
    ASSERT_TRUE(up);
    ASSERT_EQ(status_msgs(*h.shell)[*up],
              (json{{"addr", demo->address()}, {"error", nullptr}, {"type", "conn"}, {"up", true}}));
    // The members go out in ascending order.
    std::string up_text;
    {
        std::lock_guard lock(h.shell->mu);  // the link thread goes on emitting
        up_text = h.shell->events[*up].second;
    }
    EXPECT_EQ(up_text, R"({"addr":")" + demo->address() + R"(","error":null,"type":"conn","up":true})");
    auto hello = wait_msg(*h.shell, is_type("hello"), *up);
    ASSERT_TRUE(hello);
    EXPECT_TRUE(wait_msg(*h.shell, is_type("status"), *up));
    EXPECT_TRUE(h.states.conn->link_up());
    EXPECT_EQ(*h.states.conn->address(), demo->address());
    retire(h);
}

TEST(ConnLink, RequestsGoOutOnTheLiveLinkAndTheirRepliesComeBack) {
    auto demo = start_demo();
    Harness h(std::nullopt, states_with(fast()));
    // Nothing linked, and while the address is set but the link still down.
    struct Case {
        const char* name;
        json args;
    };
    const Case requests[] = {{"send_host", {{"line", "LISTEN ON"}}},
                             {"tune", {{"secs", 1.5}}},
                             {"engine_cmd", {{"msg", {{"cmd", "x"}, {"id", 1}}}}}};
    for (const auto& c : requests) {
        auto out = h.call(c.name, c.args);
        EXPECT_FALSE(out.ok) << c.name;
        EXPECT_EQ(out.text, "not connected to corvane") << c.name;
    }
    PortHold closed;
    h.states.conn->connect(h.shell, held_addr(closed));
    EXPECT_EQ(h.states.conn->send(json{{"cmd", "x"}}).error(), "not connected to corvane");

    h.call("connect", json{{"addr", demo->address()}});
    ASSERT_TRUE(wait_until([&] { return h.states.conn->link_up(); }));
    size_t mark = event_count(*h.shell);
    auto sent = h.call("engine_cmd", json{{"msg", {{"cmd", "no_such_request"}, {"id", 77}}}});
    ASSERT_TRUE(sent.ok) << sent.text;
    EXPECT_EQ(sent.text, "null");
    auto reply = wait_msg(
        *h.shell, [](const json& m) { return is_type("reply")(m) && m.value("id", 0) == 77; }, mark);
    ASSERT_TRUE(reply) << "no reply to the request";
    EXPECT_TRUE(h.call("send_host", json{{"line", "LISTEN ON"}}).ok);
    EXPECT_TRUE(h.call("tune", json{{"secs", 2}}).ok);
    retire(h);
}

TEST(ConnLink, AClosedPortIsReportedAndTriedAgainUntilTheEngineStarts) {
    Harness h(std::nullopt, states_with(fast()));
    // Held until the demo below takes it (its listener binds beside the hold).
    PortHold hold;
    auto port = static_cast<uint16_t>(hold.port);
    std::string addr = "127.0.0.1:" + std::to_string(port);
    EXPECT_EQ(h.call("connect", json{{"addr", addr}}).text, json(addr).dump());
    ASSERT_TRUE(wait_until([&] { return event_count(*h.shell) >= 3; }));
    for (const auto& m : status_msgs(*h.shell))
        EXPECT_EQ(m, (json{{"addr", addr},
                           {"error", "nothing answers at " + addr +
                                         ": is the engine running, with its status port on (host.status_port; 0 "
                                         "turns it off)?"},
                           {"type", "conn"},
                           {"up", false}}));
    // The address stays while the link is down.
    EXPECT_EQ(*h.states.conn->address(), addr);

    auto demo = host::demo_server_start("127.0.0.1", port, std::nullopt, host::DemoMode::Hf);
    ASSERT_TRUE(demo.ok()) << demo.error();
    auto up = wait_msg(*h.shell, is_conn(true, addr));
    ASSERT_TRUE(up);
    EXPECT_TRUE(wait_msg(*h.shell, is_type("hello"), *up));
    retire(h);
}

TEST(ConnLink, ASecondConnectRetiresTheFirstThread) {
    auto demo = start_demo();
    Harness h(std::nullopt, states_with(fast()));
    PortHold hold;
    std::string closed = held_addr(hold);

    // From a live link to an address that never answers: nothing of the
    // demo arrives after the second connect has returned.
    h.call("connect", json{{"addr", demo->address()}});
    ASSERT_TRUE(wait_msg(*h.shell, is_type("hello")));
    h.call("connect", json{{"addr", closed}});
    size_t mark = event_count(*h.shell);
    EXPECT_FALSE(h.states.conn->link_up());
    ASSERT_TRUE(wait_until([&] { return event_count(*h.shell) >= mark + 3; }));
    // The old thread leaves at its next read of the link; instrumented builds
    // on a loaded machine take their time over it.
    EXPECT_TRUE(wait_until([&] { return h.states.conn->threads_alive() == 1; }, 20000ms));
    for (const auto& m : status_msgs(*h.shell, mark)) EXPECT_TRUE(is_conn(false, closed)(m)) << m;

    // And back: the retrying thread falls silent once the demo is linked.
    // The new thread may report the link up before the call has returned.
    size_t before = event_count(*h.shell);
    h.call("connect", json{{"addr", demo->address()}});
    mark = event_count(*h.shell);
    ASSERT_TRUE(wait_msg(*h.shell, is_conn(true, demo->address()), before));
    EXPECT_TRUE(wait_until([&] { return h.states.conn->threads_alive() == 1; }, 20000ms));
    std::this_thread::sleep_for(200ms);  // time for a stray status to show
    EXPECT_FALSE(find_msg(
        *h.shell, [&](const json& m) { return m.value("addr", "") == closed; }, mark));
    retire(h);
}

TEST(ConnLink, DisconnectEndsTheLinkAndForgetsTheAddress) {
    auto demo = start_demo();
    Harness h(std::nullopt, states_with(fast()));
    h.call("connect", json{{"addr", demo->address()}});
    ASSERT_TRUE(wait_msg(*h.shell, is_type("hello")));
    auto out = h.call("disconnect");
    EXPECT_TRUE(out.ok);
    EXPECT_EQ(out.text, "null");
    size_t mark = event_count(*h.shell);
    EXPECT_EQ(status_msgs(*h.shell).back(),
              (json{{"addr", demo->address()}, {"error", nullptr}, {"type", "conn"}, {"up", false}}));
    EXPECT_EQ(h.states.conn->address().error(), "not connected to an engine");
    EXPECT_TRUE(wait_until([&] { return h.states.conn->threads_alive() == 0; }));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(event_count(*h.shell), mark);
    EXPECT_EQ(h.call("send_host", json{{"line", "x"}}).text, "not connected to corvane");

    // With no address at all the link state names none.
    Harness fresh(std::nullopt, states_with(fast()));
    fresh.call("disconnect");
    EXPECT_EQ(status_msgs(*fresh.shell),
              (std::vector<json>{{{"addr", ""}, {"error", nullptr}, {"type", "conn"}, {"up", false}}}));
}

TEST(ConnLink, ConnectChoosesItsTarget) {
    auto s = testing::fresh_states();
    App& app = *s.app;
    EXPECT_EQ(*connect_target(app, ""), "127.0.0.1:8320");
    EXPECT_EQ(*connect_target(app, " \t\n"), "127.0.0.1:8320");
    EXPECT_EQ(*connect_target(app, " 10.0.0.2:8320 "), "10.0.0.2:8320");
    EXPECT_EQ(*connect_target(app, "demo:8320"), "demo:8320");
    EXPECT_EQ(*connect_target(app, "demos"), "demos");
    ASSERT_FALSE(app.demo());
    auto first = connect_target(app, " demo ");
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_TRUE(first->starts_with("127.0.0.1:"));
    EXPECT_NE(*first, "127.0.0.1:0");
    for (const char* word : {"DEMO", "Demo", "dEmO"}) EXPECT_EQ(*connect_target(app, word), *first) << word;
    ASSERT_TRUE(app.demo());
    EXPECT_EQ(app.demo()->addr, *first);

    // A demo started from the command line is reused.
    auto cl = std::make_shared<App>("x", RunningDemo{nullptr, "127.0.0.1:40000"});
    EXPECT_EQ(*connect_target(*cl, "demo"), "127.0.0.1:40000");
}

TEST(ConnLink, RequestsAreBuiltWithSortedKeys) {
    EXPECT_EQ(host_request("LISTEN ON").dump(), R"({"cmd":"host","line":"LISTEN ON"})");
    EXPECT_EQ(tune_request(1.5, std::nullopt).dump(), R"({"cmd":"tune","ptt":true,"secs":1.5})");
    EXPECT_EQ(tune_request(3, false).dump(), R"({"cmd":"tune","ptt":false,"secs":3.0})");
    EXPECT_EQ(tune_request(std::numeric_limits<double>::infinity(), true).dump(),
              R"({"cmd":"tune","ptt":true,"secs":null})");
    EXPECT_EQ(tune_request(std::nan(""), true).dump(), R"({"cmd":"tune","ptt":true,"secs":null})");
}

TEST(ConnLink, ConnectFailuresHaveTheOperatorsTexts) {
    const std::string a = "127.0.0.1:8320";
    struct Case {
        web::WsConnectError failure;
        std::string text;
    };
    const Case cases[] = {
        {IoError(IoKind::ConnectionRefused, "Connection refused (os error 111)"),
         "nothing answers at 127.0.0.1:8320: is the engine running, with its status port on (host.status_port; 0 "
         "turns it off)?"},
        {IoError(IoKind::TimedOut, "Connection timed out (os error 110)"),
         "127.0.0.1:8320: Connection timed out (os error 110)"},
        {web::WsHttpRefusal{401, "token"},
         "127.0.0.1:8320 needs its token: connect to http://127.0.0.1:8320/?token=TOKEN"},
        {web::WsHttpRefusal{403, "  bad origin \r\n"}, "127.0.0.1:8320 refused this app: bad origin"},
        {web::WsHttpRefusal{200, "<html>"},
         "127.0.0.1:8320 answered HTTP 200: not a Corvane status port (an engine older than its web interface, or "
         "another program)"},
        {web::WsHttpRefusal{101, "bad Sec-WebSocket-Accept"},
         "127.0.0.1:8320 answered HTTP 101: not a Corvane status port (an engine older than its web interface, or "
         "another program)"},
    };
    for (const auto& c : cases) EXPECT_EQ(describe_connect_error(a, c.failure), c.text);
}

TEST(ConnLink, AnUnparsableAddressIsReportedAndTriedAgain) {
    Harness h(std::nullopt, states_with(fast()));
    h.states.conn->connect(h.shell, "https://station:8320");
    ASSERT_TRUE(wait_until([&] { return event_count(*h.shell) >= 2; }));
    auto m = status_msgs(*h.shell)[0];
    EXPECT_EQ(m["up"], false);
    EXPECT_TRUE(m["error"].get<std::string>().starts_with("https://station:8320: ")) << m;
    retire(h);
}

// One WebSocket client at a time, handled by `script` after the handshake.
class ScriptedServer {
public:
    explicit ScriptedServer(std::function<void(Socket&, web::BufReader&)> script) {
        listener_ = std::move(TcpListener::bind(*SocketAddr::parse("127.0.0.1:0"))).value();
        addr_ = listener_.local_addr()->to_string();
        thread_ = std::thread([this, script = std::move(script)] {
            auto accepted = listener_.accept();
            if (!accepted.ok()) return;
            Socket out = std::move(accepted->first);
            (void)out.set_read_timeout(std::chrono::seconds(5));
            web::BufReader in(std::make_unique<Socket>(std::move(out.try_clone()).value()));
            std::string head, line;
            while (in.read_until('\n', line, 8192).ok() && line != "\r\n" && !line.empty()) {
                head += line;
                line.clear();
            }
            auto at = head.find("Sec-WebSocket-Key: ");
            std::string key = head.substr(at + 19, head.find("\r\n", at) - at - 19);
            (void)out.write_all(
                "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                "Sec-WebSocket-Accept: " +
                web::ws_accept_key(key) + "\r\n\r\n");
            script(out, in);
        });
    }
    ~ScriptedServer() { finish(); }
    // Waits for the script to end; what it wrote is then safe to read.
    void finish() {
        (void)listener_.socket().shutdown();
        if (thread_.joinable()) thread_.join();
    }
    const std::string& addr() const { return addr_; }

private:
    TcpListener listener_;
    std::string addr_;
    std::thread thread_;
};

TEST(ConnLink, TextThatIsNotJsonIsDroppedPingsAreAnsweredAndAnEndIsReported) {
    std::string pong;
    ScriptedServer server([&](Socket& out, web::BufReader& in) {
        for (const char* text : {"not json", "42", "[1,\"two\"]", "{\"type\":\"log\"}"})
            (void)out.write_all(web::encode_ws_frame(web::ws_op::kText, text));
        (void)out.write_all(web::encode_ws_frame(web::ws_op::kBinary, "\x01\x02"));
        (void)out.write_all(web::encode_ws_frame(web::ws_op::kPing, "are you there"));
        web::WsReaderState state;
        auto answer = web::read_ws_message(in, state, web::kWsServerSide);
        if (answer.ok() && answer->kind == web::WsKind::Pong) pong = answer->data;
        (void)out.shutdown();
    });
    Harness h(std::nullopt, states_with(fast()));
    h.states.conn->connect(h.shell, server.addr());
    auto ended = wait_msg(*h.shell, [&](const json& m) { return is_conn(false, server.addr())(m); });
    ASSERT_TRUE(ended);
    auto msgs = status_msgs(*h.shell);
    ASSERT_EQ(*ended, 4u);
    EXPECT_TRUE(is_conn(true, server.addr())(msgs[0]));
    EXPECT_EQ(msgs[1], json(42));
    EXPECT_EQ(msgs[2], json::parse(R"([1,"two"])"));
    EXPECT_EQ(msgs[3], json::parse(R"({"type":"log"})"));
    EXPECT_EQ(msgs[4]["error"], server.addr() + ": the connection ended");
    server.finish();
    EXPECT_EQ(pong, "are you there");
    retire(h);
}

// A message the reader refuses cuts the link; the link state says why.
TEST(ConnLink, ALinkCutForWhatTheEngineSentSaysWhy) {
    struct Case {
        const char* name;
        std::string frame;  // what the engine writes after its handshake
        std::string why;
    } cases[] = {
        {"text that is not UTF-8", web::encode_ws_frame(web::ws_op::kText, "caf\xe9"),
         "the engine sent a text message that is not UTF-8"},
        // Only the head: the length alone is over the limit.
        {"a message over the limit", std::string("\x82\x7f\x00\x00\x00\x00\x04\x00\x00\x01", 10),
         "the engine sent a message over the limit of 67108864 bytes"},
        {"a reserved bit", std::string("\xc1\x00", 2), "the engine broke the WebSocket protocol: reserved bits set"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server([&](Socket& out, web::BufReader&) {
            (void)out.write_all(c.frame);
            std::this_thread::sleep_for(200ms);
        });
        Harness h(std::nullopt, states_with(fast()));
        h.states.conn->connect(h.shell, server.addr());
        EXPECT_TRUE(wait_msg(*h.shell, [&](const json& m) {
            return is_conn(false, server.addr())(m) && m["error"] == server.addr() + ": the connection ended: " + c.why;
        })) << json(status_msgs(*h.shell)).dump();
        retire(h);
    }
}

TEST(ConnLink, ARequestTheEngineDoesNotTakeInTimeCutsTheLink) {
    std::atomic<bool> release{false};
    ScriptedServer server([&](Socket&, web::BufReader&) {
        // Never reads: the request cannot go out whole.
        wait_until([&] { return release.load(); }, 10000ms);
    });
    auto timings = fast();
    timings.send_timeout = 200ms;
    Harness h(std::nullopt, states_with(timings));
    h.states.conn->connect(h.shell, server.addr());
    ASSERT_TRUE(wait_msg(*h.shell, is_conn(true, server.addr())));
    // Frames of 1 MB until the socket's buffers are full: the one that
    // cannot go out whole ends on the frame's limit, not a limit per write.
    const json request{{"cmd", "host"}, {"line", std::string(1000000, 'x')}};
    Status sent;
    for (int i = 0; i < 64 && sent.ok(); ++i) {
        auto t0 = std::chrono::steady_clock::now();
        sent = h.states.conn->send(request);
        // Room for a sanitizer on a loaded machine, far below a limit per write.
        EXPECT_LT(std::chrono::steady_clock::now() - t0, 1500ms) << i;
    }
    ASSERT_FALSE(sent.ok());
    EXPECT_EQ(sent.error(), server.addr() + ": the send did not finish within 0.2 s");
    // The half-written frame cut the link: the next request finds none at once.
    EXPECT_EQ(h.states.conn->send(json{{"cmd", "host"}, {"line", "VERSION"}}).error(), "not connected to corvane");
    EXPECT_TRUE(wait_msg(*h.shell, [&](const json& m) {
        return is_conn(false, server.addr())(m) && m["error"] == server.addr() + ": the connection ended";
    }));
    release = true;
    retire(h);
}

TEST(ConnLink, AMessageOverTheEnginesLimitIsRefusedUnsentAndTheLinkStays) {
    std::mutex mu;
    std::vector<std::string> got;
    ScriptedServer server([&](Socket&, web::BufReader& in) {
        web::WsReaderState state;
        auto m = web::read_ws_message(in, state, web::kWsServerSide);
        std::lock_guard lock(mu);
        got.push_back(m.ok() ? m->data : "error: " + m.error());
    });
    Harness h(std::nullopt, states_with(fast()));
    h.states.conn->connect(h.shell, server.addr());
    ASSERT_TRUE(wait_msg(*h.shell, is_conn(true, server.addr())));
    const size_t around = json_text(json{{"cmd", "host"}, {"line", ""}}).size();
    auto sized = [&](size_t bytes) { return json{{"cmd", "host"}, {"line", std::string(bytes - around, 'x')}}; };
    auto over = h.states.conn->send(sized(kEngineMessageLimit + 1));
    EXPECT_EQ(over.error(),
              "the message is 1048577 bytes, more than the engine takes (1048576 bytes); nothing was sent");
    auto at_limit = h.states.conn->send(sized(kEngineMessageLimit));
    EXPECT_TRUE(at_limit.ok()) << at_limit.error();
    server.finish();
    std::lock_guard lock(mu);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], json_text(sized(kEngineMessageLimit)));
    retire(h);
}

TEST(ConnLink, DeeplyNestedTextIsDroppedNotFollowedDown) {
    ScriptedServer server([](Socket& out, web::BufReader&) {
        (void)out.write_all(
            web::encode_ws_frame(web::ws_op::kText, std::string(200000, '[') + std::string(200000, ']')));
        (void)out.write_all(web::encode_ws_frame(web::ws_op::kText, "{\"type\":\"after\"}"));
        std::this_thread::sleep_for(200ms);
    });
    Harness h(std::nullopt, states_with(fast()));
    h.states.conn->connect(h.shell, server.addr());
    auto after = wait_msg(*h.shell, is_type("after"));
    ASSERT_TRUE(after);
    EXPECT_EQ(*after, 1u);  // only the link state before it
    retire(h);
}

}  // namespace
}  // namespace corvane::gui
