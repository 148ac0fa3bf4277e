// write_event_stream over a real socket pair: bytes as the client reads them.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "corvane/web/sse.hpp"

namespace corvane::web {
namespace {

using namespace std::chrono_literals;

struct Pair {
    Socket server, client;
};

// Both ends live in this process, so a test can hold back or slow down the client side at will,
// and closing the server end shows up as end of stream at the other.
Pair socket_pair() {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    return {Socket(fds[0]), Socket(fds[1])};
}

// Everything the client side receives until the server side closes.
std::string read_all(Socket& s) {
    std::string out;
    char buf[4096];
    (void)s.set_read_timeout(5s);
    while (true) {
        auto n = s.read(buf, sizeof buf);
        if (!n || *n == 0) break;
        out.append(buf, *n);
    }
    return out;
}

// Reads the client side while the stream is written, so that a test can wait
// for what has come so far; ends when the server side closes.
class ClientReader {
public:
    // The thread uses the other members as soon as it starts, so thread_ must stay the last one
    // declared: members are initialised in declaration order.
    explicit ClientReader(Socket s) : thread_([this, s = std::move(s)]() mutable { run(s); }) {}
    ~ClientReader() {
        // Covers a test that returns early from a failed ASSERT without calling finish();
        // destroying a joinable std::thread would terminate the program.
        if (thread_.joinable()) thread_.join();
    }
    // Waits until more than `n` bytes have come, at most 10 s.
    bool wait_past(std::size_t n) {
        std::unique_lock lock(mu_);
        // The end of the stream also ends the wait, so a stream that stops early does not cost the
        // full ten seconds.
        cv_.wait_for(lock, 10s, [&] { return got_.size() > n || ended_; });
        return got_.size() > n;
    }
    std::string finish() {
        // Joining first means that got_ can be read without the lock. Close the server end
        // beforehand, or this waits for the read timeout, and call it once, since a second join
        // would throw.
        thread_.join();
        return got_;
    }

private:
    void run(Socket& s) {
        char buf[4096];
        (void)s.set_read_timeout(5s);
        while (true) {
            auto n = s.read(buf, sizeof buf);
            // Taken after the read, so that wait_past is not shut out while the thread blocks on
            // the socket.
            std::lock_guard lock(mu_);
            if (!n || *n == 0) {
                ended_ = true;
                cv_.notify_all();
                return;
            }
            got_.append(buf, *n);
            cv_.notify_all();
        }
    }

    std::mutex mu_;
    std::condition_variable cv_;
    std::string got_;
    bool ended_ = false;
    std::thread thread_;
};

StreamTimes fast_times() {
    StreamTimes t;
    t.write_limit = 300ms;
    // Short, so that keep-alives turn up quickly in the tests that wait for one.
    t.idle = 80ms;
    t.batch_limit = 2s;
    return t;
}

TEST(WriteEventStream, NdjsonHeadBacklogQueueThenEndsWhenQueueCloses) {
    auto [server, client] = socket_pair();
    auto q = make_client_queue();
    // The text ends in CRLF on purpose: the line must reach the client with a single newline, as
    // `start` expects.
    ASSERT_TRUE(q.sender.try_put(make_message("{\"type\":\"log\",\"n\":3}\r\n")));
    const std::string start =
        std::string(kNdjsonHead) + "{\"type\":\"hello\"}\n{\"n\":2}\n" + "{\"type\":\"log\",\"n\":3}\n";
    ClientReader reader(std::move(client));
    std::thread feeder([s = std::move(q.sender), &reader, &start]() mutable {
        // One byte more than the expected start can only be a keep-alive newline, so the status
        // below is sure to come after it.
        reader.wait_past(start.size());  // a keep-alive has come
        s.try_put(make_message("{\"type\":\"status\",\"n\":4}"));
        s.reset();  // the queue closes: the stream ends without error
    });
    StreamWriter w{std::move(server), 1s};
    std::vector<Message> backlog{make_message("{\"type\":\"hello\"}"), make_message("{\"n\":2}")};
    IoStatus st = write_event_stream(w, EventForm::Ndjson, backlog, q.receiver, fast_times());
    feeder.join();
    EXPECT_TRUE(st.ok()) << st.error();
    // The reader sees the end only when this socket closes, so the close must come before
    // finish().
    w.socket.close();
    const std::string got = reader.finish();
    ASSERT_TRUE(got.starts_with(start)) << got;
    std::string rest = got.substr(start.size());
    ASSERT_TRUE(rest.ends_with("{\"type\":\"status\",\"n\":4}\n")) << rest;
    // Removes the closing status line; what is left between it and the start must be blank
    // keep-alive lines and nothing else.
    rest.resize(rest.size() - std::string_view("{\"type\":\"status\",\"n\":4}\n").size());
    EXPECT_GE(rest.size(), 1u);  // at least one keep-alive
    EXPECT_EQ(rest, std::string(rest.size(), '\n'));
}

TEST(WriteEventStream, SseCoalescesWhatWaitsAndSendsKeepAliveComments) {
    auto [server, client] = socket_pair();
    auto q = make_client_queue();
    for (const char* t : {R"({"type":"status","n":1})", R"({"type":"log","n":2})", R"({"type":"status","n":3})",
                          R"({"type":"spectrum","n":4})", R"({"type":"spectrum","n":5})"})
        ASSERT_TRUE(q.sender.try_put(make_message(t)));
    // The five waiting messages form one batch. Status 1 gives way to status 3 and spectrum 4 to
    // spectrum 5, so the log comes first.
    const std::string want = std::string(kSseHead) +
                             "event: log\ndata: {\"type\":\"log\",\"n\":2}\n\n"
                             "event: status\ndata: {\"type\":\"status\",\"n\":3}\n\n"
                             "event: spectrum\ndata: {\"type\":\"spectrum\",\"n\":5}\n\n";
    ClientReader reader(std::move(client));
    std::thread closer([s = std::move(q.sender), &reader, &want]() mutable {
        // wait_past waits for more than its argument, so one less than the total length is enough
        // for the whole keep-alive.
        reader.wait_past(want.size() + kSseKeepAlive.size() - 1);  // a whole keep-alive has come
        s.reset();
    });
    StreamWriter w{std::move(server), 1s};
    IoStatus st = write_event_stream(w, EventForm::Sse, {}, q.receiver, fast_times());
    closer.join();
    EXPECT_TRUE(st.ok());
    w.socket.close();
    const std::string got = reader.finish();
    ASSERT_TRUE(got.starts_with(want)) << got;
    EXPECT_TRUE(got.substr(want.size()).starts_with(kSseKeepAlive));
}

TEST(WriteEventStream, BusDropSendsWhatIsQueuedThenEndsNormally) {
    auto [server, client] = socket_pair();
    EventBus bus;
    auto sub = event_bus_subscribe(bus, 3);
    sub.sender.reset();  // as /events does: only the bus feeds the queue
    // The queue holds three, so the fourth message does not fit and the bus removes the
    // subscriber, letting go of the last sender. The stream then writes the three and ends without
    // an error.
    event_bus_publish(bus, {make_message("{\"n\":1}"), make_message("{\"n\":2}"), make_message("{\"n\":3}"),
                            make_message("{\"n\":4}")});
    EXPECT_EQ(bus.subscriber_count(), 0u);
    StreamWriter w{std::move(server), 1s};
    IoStatus st = write_event_stream(w, EventForm::Ndjson, {}, sub.receiver, fast_times());
    EXPECT_TRUE(st.ok());
    w.socket.close();
    EXPECT_EQ(read_all(client), std::string(kNdjsonHead) + "{\"n\":1}\n{\"n\":2}\n{\"n\":3}\n");
}

TEST(WriteEventStream, ClientThatReadsNothingEndsTheStreamWithinTheWriteLimit) {
    auto [server, client] = socket_pair();
    // A small send buffer fills quickly, so the writer soon blocks. The client socket stays open
    // but unread, which makes this a stalled client and not a closed connection.
    int small = 4096;
    ::setsockopt(server.fd(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    auto q = make_client_queue();
    const std::string big(100000, 'x');
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(q.sender.try_put(make_message("{\"n\":\"" + big + "\"}")));
    StreamWriter w{std::move(server), 300ms};
    const auto t0 = std::chrono::steady_clock::now();
    IoStatus st = write_event_stream(w, EventForm::Ndjson, {}, q.receiver, fast_times());
    const auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_FALSE(st.ok());
    EXPECT_LT(took, 3s);  // one write limit for the send, one for the final flush
}

TEST(WriteAllBeforeDeadline, FailsOnceTheLimitHasPassed) {
    auto [server, client] = socket_pair();
    int small = 4096;
    ::setsockopt(server.fd(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    StreamWriter w{std::move(server), 200ms};
    const auto t0 = std::chrono::steady_clock::now();
    auto r = write_all_before_deadline(w, std::string(1 << 20, 'x'));
    const auto took = std::chrono::steady_clock::now() - t0;
    ASSERT_FALSE(r.ok());
    // Which kind is reported can depend on where the time ran out, so either is accepted, but the
    // text must be the same.
    EXPECT_TRUE(r.kind() == IoKind::TimedOut || r.kind() == IoKind::WouldBlock) << r.error();
    EXPECT_EQ(r.error(), "the client takes nothing") << "the same text however far the write got";
    // A little under the 200 ms limit, to leave room for timer rounding; the upper bound is loose
    // for busy machines.
    EXPECT_GE(took, 150ms);
    EXPECT_LT(took, 1500ms);
    // A reader that takes the bytes lets the whole write through.
    // Named sockets, not a structured binding: clang 14 cannot capture one.
    auto second = socket_pair();
    Socket& s2 = second.server;
    Socket& c2 = second.client;
    std::thread reader([&c2] { (void)read_all(c2); });
    StreamWriter w2{std::move(s2), 2s};
    auto ok = write_all_before_deadline(w2, std::string(1 << 20, 'y'));
    EXPECT_TRUE(ok.ok());
    // On success the result is the number of bytes written, here the whole 1 MiB.
    EXPECT_EQ(*ok, size_t(1) << 20);
    w2.socket.close();
    reader.join();
}

}  // namespace
}  // namespace corvane::web

namespace corvane::web {
namespace {

// A client that reads, but slowly: 16 KiB every 20 ms.
std::string read_slowly(Socket& s) {
    std::string out;
    char buf[16384];
    (void)s.set_read_timeout(std::chrono::seconds(5));
    while (true) {
        auto n = s.read(buf, sizeof buf);
        if (!n || *n == 0) break;
        out.append(buf, *n);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return out;
}

TEST(WriteEventStream, BatchStillBeingWrittenPastItsLimitEndsTheStream) {
    auto [server, client] = socket_pair();
    // Both buffers are kept small so that the kernel cannot absorb the batch and hide how slowly
    // the client reads.
    int small = 16384;
    ::setsockopt(server.fd(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    ::setsockopt(client.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    auto q = make_client_queue();
    // Five messages of about 400000 bytes need at least 122 reads of 16384 bytes; with 20 ms after
    // each, that is over two seconds, far beyond the 150 ms batch limit.
    const std::string big(400000, 'x');
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(q.sender.try_put(make_message("{\"n\":\"" + big + "\"}")));
    std::string got;
    std::thread reader([&got, c = std::move(client)]() mutable { got = read_slowly(c); });
    StreamTimes t;
    // Set far above the batch limit. The client does keep taking bytes, so it must be the batch
    // limit that ends the stream, not this one.
    t.write_limit = std::chrono::seconds(5);
    t.batch_limit = std::chrono::milliseconds(150);
    StreamWriter w{std::move(server), t.write_limit};
    IoStatus st = write_event_stream(w, EventForm::Ndjson, {}, q.receiver, t);
    w.socket.close();
    // `got` is assigned by the reader thread, so it may be looked at only after this join.
    reader.join();
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.kind(), IoKind::TimedOut);
    EXPECT_EQ(st.error(), "the client fell behind");
    EXPECT_LT(got.size(), 5 * big.size());  // the rest of the batch was dropped
}

}  // namespace
}  // namespace corvane::web
