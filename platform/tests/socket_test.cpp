/*
 * Drives the socket layer over real loopback connections, and checks error texts, address parsing,
 * name lookup and time rounding beside it. The connection tests bind a listener to a port picked
 * by the kernel, connect to it and, where the far side matters, accept the other end in the same
 * thread. This works because the kernel completes a connection from the listener's queue before
 * accept is called. Failures are checked by kind, which code branches on, and often by the exact
 * text.
 */
#include "corvane/socket.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <thread>

namespace corvane {
namespace {

using namespace std::chrono_literals;

// Port 0 makes the kernel choose a free port, so tests do not collide; callers learn it from
// local_addr.
TcpListener listen_local(int backlog = 16) {
    auto l = TcpListener::bind(*SocketAddr::parse("127.0.0.1:0"), backlog);
    EXPECT_TRUE(l.ok()) << l.error();
    return std::move(l).value();
}

TEST(OsError, LinuxTextAndKind) {
    // The numbers in the texts are Linux errno values, so the table holds for that platform only.
    struct Case {
        int code;
        IoKind kind;
        const char* text;
    } cases[] = {
        {ECONNREFUSED, IoKind::ConnectionRefused, "Connection refused (os error 111)"},
        {ETIMEDOUT, IoKind::TimedOut, "Connection timed out (os error 110)"},
        {EAGAIN, IoKind::WouldBlock, "Resource temporarily unavailable (os error 11)"},
        {ENOENT, IoKind::NotFound, "No such file or directory (os error 2)"},
        {EINVAL, IoKind::InvalidInput, "Invalid argument (os error 22)"},
        {EPIPE, IoKind::BrokenPipe, "Broken pipe (os error 32)"},
    };
    for (const auto& c : cases) {
        IoError e = os_error(c.code);
        EXPECT_EQ(e.kind, c.kind) << c.text;
        EXPECT_EQ(e.text, c.text);
        EXPECT_EQ(e.os_code, c.code);
    }
}

TEST(IoResult, CarriesKindThroughTryIntoPlainResult) {
    auto inner = []() -> IoResult<int> { return io_error(IoKind::InvalidData, "bad frame"); };
    // TRY returns early with the error, so the + 1 is not reached. The plain Result keeps the
    // text, while the kind is read from the inner result.
    auto outer = [&]() -> Result<int> { return TRY(inner()) + 1; };
    auto r = outer();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "bad frame");
    EXPECT_EQ(inner().kind(), IoKind::InvalidData);
}

TEST(SocketAddr, ParseAndFormat) {
    // Of two equally long runs of zeros the first is shortened: 2001:db8:0:0:1:0:0:1 becomes
    // 2001:db8::1:0:0:1. IPv6 needs brackets, IPv4 must not have them, the port is required and
    // ends at 65535, and host names are not looked up here.
    struct Case {
        const char* in;
        const char* out;  // nullptr: refused
    } cases[] = {
        {"127.0.0.1:8320", "127.0.0.1:8320"},
        {"[::1]:8320", "[::1]:8320"},
        {"[2001:db8:0:0:1:0:0:1]:80", "[2001:db8::1:0:0:1]:80"},
        {"::1:80", nullptr},
        {"127.0.0.1", nullptr},
        {"127.0.0.1:65536", nullptr},
        {"[127.0.0.1]:80", nullptr},
        {"localhost:80", nullptr},
    };
    for (const auto& c : cases) {
        auto a = SocketAddr::parse(c.in);
        if (!c.out) {
            EXPECT_FALSE(a.has_value()) << c.in;
            continue;
        }
        ASSERT_TRUE(a.has_value()) << c.in;
        EXPECT_EQ(a->to_string(), c.out);
    }
}

TEST(SocketAddr, LoopbackAndMapped) {
    EXPECT_TRUE(SocketAddr::parse("127.9.9.9:1")->is_loopback());
    EXPECT_TRUE(SocketAddr::parse("[::1]:1")->is_loopback());
    EXPECT_FALSE(SocketAddr::parse("[::ffff:127.0.0.1]:1")->is_loopback());
    EXPECT_EQ(SocketAddr::parse("[::ffff:127.0.0.1]:1")->mapped_ipv4(), 0x7f000001u);
    EXPECT_TRUE(SocketAddr::parse("0.0.0.0:1")->is_unspecified());
    EXPECT_TRUE(SocketAddr::parse("[::]:1")->is_unspecified());
}

TEST(Connect, RefusedCarriesKindAndLinuxText) {
    // Declared outside the block so that the port outlives the listener that held it.
    SocketAddr addr;
    {
        auto l = listen_local();
        addr = *l.local_addr();
    }  // closed: nothing listens on the port now
    auto s = connect_timeout(addr, 2s);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.kind(), IoKind::ConnectionRefused);
    EXPECT_EQ(s.error(), "Connection refused (os error 111)");
}

TEST(Connect, ZeroTimeoutIsRefused) {
    auto l = listen_local();
    // A listener is ready, so the refusal can only come from the zero time-out.
    auto s = connect_timeout(*l.local_addr(), 0s);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.kind(), IoKind::InvalidInput);
}

TEST(Connect, TimesOutWhenTheBacklogIsFull) {
    // A listener that never accepts: once its queue is full the kernel drops
    // further SYNs, so the connect can only end by its deadline.
    auto l = listen_local(0);
    auto addr = *l.local_addr();
    // Keeping the connected sockets open keeps their places in the queue taken.
    std::vector<Socket> held;
    IoResult<Socket> last = io_error(IoKind::Other, "none");
    // How many connections the queue takes is left to the kernel, so the loop goes on until one
    // fails, eight at most.
    for (int i = 0; i < 8; ++i) {
        auto start = std::chrono::steady_clock::now();
        last = connect_timeout(addr, 300ms);
        if (!last.ok()) {
            // 10 ms of slack below the 300 ms time-out.
            EXPECT_GE(std::chrono::steady_clock::now() - start, 290ms);
            break;
        }
        held.push_back(std::move(last).value());
        // The value was moved out, so last gets a placeholder again. If all eight connects
        // succeed, its kind Other fails the TimedOut check below.
        last = io_error(IoKind::Other, "none");
    }
    ASSERT_FALSE(last.ok());
    EXPECT_EQ(last.kind(), IoKind::TimedOut);
    EXPECT_EQ(last.error(), "Connection timed out (os error 110)");
}

TEST(Socket, ReadDeadlineAndTimeoutGiveWouldBlock) {
    auto l = listen_local();
    auto c = connect_timeout(*l.local_addr(), 2s);
    ASSERT_TRUE(c.ok());
    auto [server, peer] = std::move(l.accept()).value();
    char b[4];
    // A deadline is a fixed point in time, while the time-out further down is a length that
    // applies to a read.
    server.set_read_deadline(std::chrono::steady_clock::now() + 50ms);
    auto r = server.read(b, sizeof b);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.kind(), IoKind::WouldBlock);
    // Cleared first, so the next read can only end by the 30 ms time-out.
    server.set_read_deadline(std::nullopt);
    ASSERT_TRUE(server.set_read_timeout(30ms).ok());
    r = server.read(b, sizeof b);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.kind(), IoKind::WouldBlock);
    // Zero is refused; no time-out is asked for with nullopt.
    EXPECT_EQ(server.set_read_timeout(0ms).kind(), IoKind::InvalidInput);
    EXPECT_TRUE(server.set_read_timeout(std::nullopt).ok());
}

// Every way a read or write can end on its limit, told as the operator reads
// it: the peer's name, what did not happen, the limit.
TEST(Socket, AReadOrWriteThatEndsOnItsLimitSaysSo) {
    auto l = listen_local();
    const std::string server_addr = l.local_addr()->to_string();
    auto c = connect_timeout(*l.local_addr(), 2s);
    ASSERT_TRUE(c.ok()) << c.error();
    auto accepted = std::move(l.accept()).value();
    Socket server = std::move(accepted.first);
    const std::string client_addr = accepted.second.to_string();
    Socket reader = std::move(c->try_clone()).value();  // the time-out is the socket's, the name is copied
    // 1 MiB; the send cases offer up to 256 of these, far more than the buffers are expected to
    // take.
    const std::string big(1 << 20, 'x');
    using Clock = std::chrono::steady_clock;

    // The cases share the sockets and run in order, so what one leaves behind, such as a time-out
    // or full buffers, is there for the next.
    struct Case {
        const char* name;
        std::function<IoStatus()> run;
        std::function<std::string()> text;
        std::chrono::milliseconds at_most;
    } cases[] = {
        {"a receive time-out",
         [&]() -> IoStatus {
             char b[4];
             TRY(c->set_read_timeout(300ms));
             TRY(reader.read(b, sizeof b));
             return {};
         },
         [&] { return server_addr + ": no answer within 0.3 s"; }, 2000ms},
        {"a read deadline",
         [&]() -> IoStatus {
             char b[4];
             server.set_read_deadline(Clock::now() + 50ms);
             auto r = server.read(b, sizeof b);
             // Cleared before TRY can return, so the expired deadline does not stay on the socket.
             server.set_read_deadline(std::nullopt);
             TRY(r);
             return {};
         },
         [&] { return client_addr + ": no answer within 0.05 s"; }, 2000ms},
        {"the name the caller dialled",
         [&]() -> IoStatus {
             char b[4];
             // Only reader is renamed; the send cases go through c and still expect server_addr.
             reader.set_peer_name("localhost:4532");
             TRY(c->set_read_timeout(100ms));
             TRY(reader.read(b, sizeof b));
             return {};
         },
         [&] { return std::string("localhost:4532: no answer within 0.1 s"); }, 2000ms},
        // The peer never reads: the buffers fill, then the send time-out ends a write.
        {"a send time-out",
         [&]() -> IoStatus {
             TRY(c->set_write_timeout(200ms));
             for (int i = 0; i < 256; ++i) TRY(c->write_all(big));
             return {};
         },
         [&] { return server_addr + ": the send did not finish within 0.2 s"; }, 10000ms},
        // One limit for the whole, however long the socket's own time-out.
        {"one limit for all the bytes",
         [&]() -> IoStatus {
             // The socket's own 5 s is far longer than the 300 ms for the call, so the 0.3 s in
             // the text shows which limit ended it.
             TRY(c->set_write_timeout(5s));
             for (int i = 0; i < 256; ++i) TRY(c->write_all_within(big, 300ms));
             return {};
         },
         [&] { return server_addr + ": the send did not finish within 0.3 s"; }, 2000ms},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        auto t0 = Clock::now();
        auto st = k.run();
        ASSERT_FALSE(st.ok());
        // Reads and writes alike report a reached limit as WouldBlock, not as TimedOut, which is
        // the kind for a connect.
        EXPECT_EQ(st.kind(), IoKind::WouldBlock);
        EXPECT_EQ(st.error(), k.text());
        EXPECT_LT(Clock::now() - t0, k.at_most);
    }
    EXPECT_EQ(c->write_all_within("x", 0ms).kind(), IoKind::InvalidInput);
}

TEST(Socket, WriteToVanishedPeerIsAnErrorNotASignal) {
    auto l = listen_local();
    auto c = connect_timeout(*l.local_addr(), 2s);
    ASSERT_TRUE(c.ok());
    {
        // The accepted socket lives only in this block, and leaving it closes the server's end.
        auto accepted = l.accept();
        ASSERT_TRUE(accepted.ok());
    }  // peer closed
    std::string chunk(65536, 'x');
    IoStatus st;
    // The first writes may succeed, since the kernel takes the bytes before it learns that the
    // peer is gone. A SIGPIPE would end the whole test process here.
    for (int i = 0; i < 100 && st.ok(); ++i) st = c->write_all(chunk);
    ASSERT_FALSE(st.ok());
    // Which of the two comes depends on when the peer's reset arrives.
    EXPECT_TRUE(st.kind() == IoKind::BrokenPipe || st.kind() == IoKind::ConnectionReset) << st.error();
}

TEST(Socket, ShutdownWakesABlockedReadOnAClone) {
    auto l = listen_local();
    auto c = connect_timeout(*l.local_addr(), 2s);
    ASSERT_TRUE(c.ok());
    auto [server, peer] = std::move(l.accept()).value();
    auto clone = server.try_clone();
    ASSERT_TRUE(clone.ok());
    // Shutdown acts on the connection, not on one descriptor, so it reaches the read on server. If
    // it runs before the read starts, the result is the same.
    std::thread t([&] { (void)clone->shutdown(); });
    char b[4];
    auto r = server.read(b, sizeof b);
    t.join();
    ASSERT_TRUE(r.ok());
    // Zero bytes means the end of the stream, which is a success and not an error.
    EXPECT_EQ(*r, 0u);
}

TEST(Resolve, LocalhostAndLiteral) {
    auto a = resolve("localhost", 80);
    ASSERT_TRUE(a.ok()) << a.error();
    ASSERT_FALSE(a->empty());
    EXPECT_TRUE(a->front().is_loopback());
    // The literal is given without brackets, as host and port are separate here; to_string adds
    // them.
    auto b = resolve("::1", 9);
    ASSERT_TRUE(b.ok());
    EXPECT_EQ(b->front().to_string(), "[::1]:9");
    // The .invalid domain is reserved and does not resolve.
    auto bad = resolve("no-such-host.invalid", 80);
    ASSERT_FALSE(bad.ok());
    // The failed lookup carries no errno value, so the code stays 0.
    EXPECT_EQ(bad.failure().os_code, 0);
}

TEST(Millis, RoundsUp) {
    // Rounding down would turn a short positive wait into 0; 1 ns gives 1 ms and 1500 µs gives 2
    // ms, while whole milliseconds stay as they are.
    EXPECT_EQ(ceil_millis(std::chrono::nanoseconds(1)), 1);
    EXPECT_EQ(ceil_millis(std::chrono::milliseconds(15000)), 15000);
    EXPECT_EQ(ceil_millis(std::chrono::microseconds(1500)), 2);
}

}  // namespace
}  // namespace corvane
