// The /ws route with raw frames: pings, coalescing, the close codes, and what
// ends a connection without a close frame.
#include "corvane/web/ws_events.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "corvane/web/buf_reader.hpp"
#include "corvane/web/ws_frame.hpp"
#include "test_support.hpp"
#include "web_fixture.hpp"

namespace corvane::web {
namespace {

using namespace std::chrono_literals;

// A raw WebSocket client: the handshake by hand, frames through the reader.
struct RawWs {
    Socket writer;
    std::unique_ptr<BufReader> reader;
    WsReaderState state;

    IoResult<WsMessage> next() { return read_ws_message(*reader, state, kWsClientSide); }
    void send(uint8_t op, std::string_view payload, bool masked = true) {
        std::string frame = masked ? encode_ws_frame(op, payload, WsMaskKey{1, 2, 3, 4}) : encode_ws_frame(op, payload);
        ASSERT_TRUE(writer.write_all(frame).ok());
    }
};

RawWs ws_open(const SocketAddr& addr) {
    Socket s = testing::raw_connect(addr);
    const std::string req =
        "GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
        "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
        "Sec-WebSocket-Version: 13\r\n\r\n";
    EXPECT_TRUE(s.write_all(req).ok());
    (void)s.set_read_timeout(5s);
    RawWs ws;
    ws.writer = std::move(s.try_clone()).value();
    ws.reader = std::make_unique<BufReader>(std::make_unique<Socket>(std::move(s)));
    std::string head;
    while (!head.ends_with("\r\n\r\n")) {
        auto n = ws.reader->read_until('\n', head, 4096);
        if (!n || *n == 0) break;
    }
    EXPECT_TRUE(head.starts_with("HTTP/1.1 101 Switching Protocols\r\n")) << head;
    EXPECT_NE(head.find("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"), std::string::npos);
    return ws;
}

class WsEventsTest : public ::testing::Test {
protected:
    void start(StreamTimes times, size_t queue = kClientQueueCapacity) {
        events = std::make_shared<testing::TestEvents>(queue);
        WebServerOptions o;
        o.bind = "127.0.0.1";
        o.name = "test";
        o.stream_times = times;
        auto s = start_web_server(std::move(o), events, std::make_shared<testing::TestApi>(events));
        ASSERT_TRUE(s.ok()) << s.error();
        server = std::move(*s);
        addr = *SocketAddr::parse(server.address());
    }
    // Keeps the client's writer busy: one message larger than every socket
    // buffer on the way, so its write cannot finish before the client reads.
    // Returns once the frame has begun to arrive, that is once the writer has
    // taken its batch; what is published next waits in the queue behind it.
    void hold_writer(RawWs& ws) {
        events->publish({R"({"type":"log","pad":")" + std::string(32 << 20, 'x') + "\"}"});
        ASSERT_TRUE(ws.reader->buffered().empty());
        pollfd readable{ws.reader->socket()->fd(), POLLIN, 0};
        ASSERT_EQ(::poll(&readable, 1, 5000), 1);
    }
    void wait_subscribers(size_t n) {
        for (int i = 0; i < 4000 && events->subscribers() != n; ++i) std::this_thread::sleep_for(5ms);
        ASSERT_EQ(events->subscribers(), n);
    }
    std::shared_ptr<testing::TestEvents> events;
    StartedWebServer server;
    SocketAddr addr;
};

TEST_F(WsEventsTest, IdleBringsEmptyPingsAndPingIsAnsweredWithItsPayload) {
    StreamTimes t;
    t.idle = 100ms;
    start(t);
    RawWs ws = ws_open(addr);
    auto hello = ws.next();
    ASSERT_TRUE(hello.ok());
    EXPECT_EQ(hello->data, R"({"type":"hello"})");
    for (int i = 0; i < 2; ++i) {
        auto ping = ws.next();
        ASSERT_TRUE(ping.ok()) << ping.error();
        EXPECT_EQ(ping->kind, WsKind::Ping);
        EXPECT_EQ(ping->data, "");
    }
    ws.send(ws_op::kPing, "abc");
    auto m = ws.next();
    while (m.ok() && m->kind == WsKind::Ping) m = ws.next();
    ASSERT_TRUE(m.ok());
    EXPECT_EQ(m->kind, WsKind::Pong);
    EXPECT_EQ(m->data, "abc");
}

TEST_F(WsEventsTest, PingingClientThatNeverReadsIsClosedWhenAPongCannotGo) {
    StreamTimes t;
    t.write_limit = 300ms;
    t.idle = 60s;  // no pings of the server's own: the pongs alone fill the way
    start(t);
    RawWs ws = ws_open(addr);
    int small = 4096;
    ::setsockopt(ws.writer.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    (void)ws.writer.set_write_timeout(2s);
    // Pings until the server ends the connection; each pong waits unread.
    const std::string ping = encode_ws_frame(ws_op::kPing, std::string(125, 'p'), WsMaskKey{1, 2, 3, 4});
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() < deadline) ended = !ws.writer.write_all(ping).ok();
    EXPECT_TRUE(ended) << "the connection stayed open";
    // The server's side ends once its pong write times out; an instrumented
    // build on a loaded machine can take seconds to get there.
    const auto gone_by = std::chrono::steady_clock::now() + 15s;
    while (server.server->live_connections() != 0 && std::chrono::steady_clock::now() < gone_by)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(server.server->live_connections(), 0u);
}

// The threads of this process that carry a name, by id.
std::set<std::string> threads_named(const std::string& name) {
    std::set<std::string> ids;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        if (std::getline(comm, line) && line == name) ids.insert(task.path().filename().string());
    }
    return ids;
}

// Clients that come and go one after another are written to by the same
// kept thread: a thread started and ended for each one left memory behind
// in the malloc arenas, so a server under client churn grew without end.
TEST_F(WsEventsTest, ClientsOneAfterAnotherShareTheWriterThread) {
    start({});
    std::set<std::string> writers;
    for (int i = 0; i < 20; ++i) {
        RawWs ws = ws_open(addr);
        ASSERT_TRUE(ws.next().ok());  // the hello: this client's writer runs
        auto now = threads_named("corvane-ws-out");
        writers.insert(now.begin(), now.end());
        ws.send(ws_op::kClose, std::string("\x03\xe8", 2));
        auto closed = ws.next();
        ASSERT_TRUE(closed.ok() && closed->kind == WsKind::Close);
        // The writer's job ends once the bus finds its queue gone.
        for (int j = 0; j < 400 && events->subscribers() != 0; ++j) {
            events->publish({"{}"});
            std::this_thread::sleep_for(5ms);
        }
        ASSERT_EQ(events->subscribers(), 0u);
    }
    // A job may end a moment after the bus sees it gone, and the next client
    // then starts a thread; one per client is the fault.
    EXPECT_LE(writers.size(), 5u);
}

TEST_F(WsEventsTest, WaitingBatchKeepsNewestStatusAndSpectrum) {
    start({});
    RawWs ws = ws_open(addr);
    ASSERT_TRUE(ws.next().ok());
    wait_subscribers(1);
    // The five wait together behind a message the writer is busy with. Not
    // held, the writer could take some of them while the publish still puts
    // the rest, and coalesce two smaller batches.
    hold_writer(ws);
    events->publish({R"({"type":"status","n":1})", R"({"type":"log","n":2})", R"({"type":"status","n":3})",
                     R"({"type":"spectrum","n":4})", R"({"type":"spectrum","n":5})"});
    std::vector<std::string> got;
    while (got.size() < 4) {
        auto m = ws.next();
        ASSERT_TRUE(m.ok()) << m.error();
        got.push_back(m->data.size() > 100 ? "big" : m->data);
    }
    EXPECT_EQ(got, (std::vector<std::string>{"big", R"({"type":"log","n":2})", R"({"type":"status","n":3})",
                                             R"({"type":"spectrum","n":5})"}));
}

TEST_F(WsEventsTest, ClientCloseGetsNormalCloseWhateverItsCode) {
    start({});
    RawWs ws = ws_open(addr);
    ASSERT_TRUE(ws.next().ok());
    ws.send(ws_op::kClose, std::string("\x03\xe9", 2));  // 1001
    auto m = ws.next();
    ASSERT_TRUE(m.ok());
    EXPECT_EQ(m->kind, WsKind::Close);
    EXPECT_EQ(m->code, kWsCloseNormal);
    // Left on the bus until a publish finds its writer gone.
    for (int i = 0; i < 200 && events->subscribers() != 0; ++i) {
        events->publish({"{}"});
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(events->subscribers(), 0u);
}

TEST_F(WsEventsTest, UnmaskedClientFrameEndsWithoutCloseFrame) {
    start({});
    RawWs ws = ws_open(addr);
    ASSERT_TRUE(ws.next().ok());
    ws.send(ws_op::kText, "{}", /*masked=*/false);
    auto m = ws.next();
    EXPECT_FALSE(m.ok());  // the end of the stream, no close frame first
}

TEST_F(WsEventsTest, NonJsonTextIsIgnoredAndJsonReachesTheEventSource) {
    start({});
    RawWs ws = ws_open(addr);
    ASSERT_TRUE(ws.next().ok());
    ws.send(ws_op::kText, "not json");
    // Deeper than a reply carrying its id back could be copied: not taken as JSON.
    ws.send(ws_op::kText, R"({"cmd":"echo","id":)" + std::string(100000, '[') + std::string(100000, ']') + "}");
    ws.send(ws_op::kText, R"({"cmd":"echo","id":[1]})");
    auto m = ws.next();
    ASSERT_TRUE(m.ok());
    EXPECT_EQ(m->data, R"({"cmd":"echo","data":{"cmd":"echo","id":[1]},"id":[1],"ok":true,"text":"","type":"reply"})");
    auto received = events->received();
    ASSERT_EQ(received.size(), 1u);
}

TEST_F(WsEventsTest, ClientDroppedByTheBusIsClosedWithGoingAway) {
    start({}, 4);
    RawWs ws = ws_open(addr);
    ASSERT_TRUE(ws.next().ok());
    wait_subscribers(1);
    // A writer left free could take the messages as fast as they are put.
    hold_writer(ws);
    events->publish_numbered(100, "log");  // cannot fit a queue of 4
    EXPECT_EQ(events->subscribers(), 0u);
    auto big = ws.next();
    ASSERT_TRUE(big.ok()) << big.error();
    EXPECT_GT(big->data.size(), size_t{32 << 20});
    size_t messages = 0;
    while (true) {
        auto m = ws.next();
        ASSERT_TRUE(m.ok()) << m.error();
        if (m->kind == WsKind::Close) {
            EXPECT_EQ(m->code, kWsCloseGoingAway);
            break;
        }
        ++messages;
    }
    EXPECT_EQ(messages, 4u);  // what the queue held when the bus dropped it
    // The reply path of a dropped client does not keep it alive either.
    auto after = ws.next();
    EXPECT_FALSE(after.ok() && after->kind != WsKind::Close);
}

// A client that announces a large frame and sends a few bytes of it is ended
// at the frame's deadline rather than holding its slot and the buffer; one
// that waits between frames keeps its connection.
TEST_F(WsEventsTest, FrameBegunMustBeWholeWithinItsDeadline) {
    StreamTimes t;
    t.idle = 60s;  // no pings: only the frame deadline can end the connection
    t.frame_limit = 300ms;
    start(t);

    RawWs quiet = ws_open(addr);
    ASSERT_TRUE(quiet.next().ok());
    RawWs half = ws_open(addr);
    ASSERT_TRUE(half.next().ok());
    // A masked binary frame announcing 1 MiB, then 10 bytes of it.
    std::string head = encode_ws_frame(ws_op::kBinary, std::string(1 << 20, 'x'), WsMaskKey{1, 2, 3, 4});
    ASSERT_TRUE(half.writer.write_all(std::string_view(head).substr(0, 14 + 10)).ok());

    const auto gone_by = std::chrono::steady_clock::now() + 10s;
    while (server.server->live_connections() != 1 && std::chrono::steady_clock::now() < gone_by)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(server.server->live_connections(), 1u) << "the half-sent frame still holds its connection";
    EXPECT_FALSE(half.next().ok());

    // Silent for longer than a frame's limit, the other client is still served.
    quiet.send(ws_op::kPing, "still");
    auto pong = quiet.next();
    ASSERT_TRUE(pong.ok()) << pong.error();
    EXPECT_EQ(pong->kind, WsKind::Pong);
    EXPECT_EQ(pong->data, "still");
}

TEST(WsEventWriter, StalledClientEndsWithoutCloseFrame) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    Socket server(fds[0]), client(fds[1]);
    int small = 4096;
    ::setsockopt(server.fd(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    auto q = make_client_queue();
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(q.sender.try_put(make_message(std::string(100000, 'x'))));
    auto writer = std::make_shared<SharedStreamWriter>(std::move(server), 200ms);
    StreamTimes t;
    t.write_limit = 200ms;
    const auto t0 = std::chrono::steady_clock::now();
    ws_event_writer(std::move(q.receiver), {}, writer, t);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);
    EXPECT_FALSE(writer->is_open());
    EXPECT_FALSE(q.sender.try_put(make_message("x")));  // the receiver is gone with the writer
}

TEST(WsEventWriter, QueueEndSendsCloseGoingAway) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    Socket server(fds[0]), client(fds[1]);
    auto q = make_client_queue();
    ASSERT_TRUE(q.sender.try_put(make_message("{}")));
    q.sender.reset();
    auto writer = std::make_shared<SharedStreamWriter>(std::move(server), 1s);
    ws_event_writer(std::move(q.receiver), {make_message("[]")}, writer, StreamTimes{});
    EXPECT_EQ(testing::read_until_close(client), std::string("\x81\x02[]\x81\x02{}\x88\x02\x03\xe9", 12));
}

}  // namespace
}  // namespace corvane::web

namespace corvane::web {
namespace {

TEST(WsEventWriter, BatchPastItsLimitIsAbandonedWithoutCloseFrame) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    Socket server(fds[0]), client(fds[1]);
    int small = 16384;
    ::setsockopt(server.fd(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    ::setsockopt(client.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    auto q = make_client_queue();
    const std::string big(300000, 'y');
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(q.sender.try_put(make_message(big)));
    std::string got;
    std::thread reader([&] {
        char buf[16384];
        (void)client.set_read_timeout(5s);
        while (true) {
            auto n = client.read(buf, sizeof buf);
            if (!n || *n == 0) break;
            got.append(buf, *n);
            std::this_thread::sleep_for(20ms);
        }
    });
    StreamTimes t;
    t.write_limit = 5s;
    t.batch_limit = 150ms;
    auto writer = std::make_shared<SharedStreamWriter>(std::move(server), t.write_limit);
    ws_event_writer(std::move(q.receiver), {}, writer, t);
    reader.join();
    EXPECT_FALSE(writer->is_open());
    EXPECT_LT(got.size(), 6 * big.size());
    EXPECT_EQ(got.find("\x88\x02"), std::string::npos);  // no close frame
}

}  // namespace
}  // namespace corvane::web
