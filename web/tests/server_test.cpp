/*
 * Runs the web server on a local port and talks to it with raw sockets, curl and small Python
 * programs. The server reads one request from each connection and passes it with the connection to
 * the handler, which answers through respond() on a thread other than the test's. Anything a
 * handler shares with its test is therefore atomic or guarded by a mutex. A client can see its
 * connection close before the server has given the slot back, so tests poll live_connections()
 * with eventually() instead of reading it once.
 */
#include "corvane/web/server.hpp"

#include <gtest/gtest.h>

#include <pthread.h>
#include <unistd.h>

#include <condition_variable>
#include <thread>

#include "corvane/thread.hpp"
#include "test_support.hpp"

namespace corvane::web {
namespace {

using namespace std::chrono_literals;
using testing::exchange;
using testing::raw_connect;
using testing::read_until_close;

// Answers every request with its method, path and body, so tests see what was read.
HttpResponse echo(const HttpRequest& r) { return text_response(200, r.method + " " + r.path + " " + r.body); }

WebServer start(Handler h, size_t limit = 64, ServerTimeouts t = {}) {
    auto s = server_start(testing::local_listener(), "corvane-test", limit, std::move(h), t);
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_TRUE(s.ok()) << s.error();
    return std::move(s).value();
}

// Generous for sanitizer builds on a loaded machine; ends as soon as `cond` holds.
bool eventually(const std::function<bool()>& cond, std::chrono::milliseconds limit = 20000ms) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (cond()) return true;
        std::this_thread::sleep_for(5ms);
    }
    // One last look, so that a condition that came true during the final sleep still counts.
    return cond();
}

TEST(Server, CurlGetPostAndHead) {
    WebServer s = start([](const HttpRequest& r, HttpConnection c) { respond(c, r, echo(r)); });
    std::string url = "http://" + s.local_addr().to_string();
    // The handler sees the decoded path without its query. The answer "GET /a b " ends in a space
    // because the body is empty, which makes it 9 bytes.
    auto get = testing::run_command("curl -s -i --max-time 5 '" + url + "/a%20b?x=1'");
    EXPECT_EQ(get.output,
              "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 9\r\n"
              "Connection: close\r\nX-Content-Type-Options: nosniff\r\nReferrer-Policy: no-referrer\r\n\r\n"
              "GET /a b ");
    auto post = testing::run_command("curl -s --max-time 5 --data-binary 'hello' '" + url + "/p'");
    EXPECT_EQ(post.output, "POST /p hello");
    // For HEAD the length is still that of the body a GET-like answer would carry, "HEAD /h " with
    // 8 bytes, but the body itself must not be sent.
    auto head = testing::run_command("curl -s -I --max-time 5 '" + url + "/h'");
    EXPECT_NE(head.output.find("Content-Length: 8\r\n"), std::string::npos) << head.output;
    EXPECT_EQ(head.output.find("HEAD /h"), std::string::npos);
    // Lower-case "head" is another method and gets its body.
    EXPECT_NE(exchange(s.local_addr(), "head /h HTTP/1.1\r\n\r\n").find("head /h "), std::string::npos);
}

// These answers come from the server itself, before the handler is involved. The first case never
// ends its head, so the 431 has to be sent as soon as the limit is passed.
TEST(Server, RefusalsOnTheWire) {
    WebServer s = start([](const HttpRequest& r, HttpConnection c) { respond(c, r, echo(r)); });
    struct Case {
        std::string bytes;
        std::string status_line;
        std::string body;
    } cases[] = {
        {"GET / HTTP/1.1\r\nX: " + std::string(17000, 'a'), "HTTP/1.1 431 Request Header Fields Too Large",
         "request head too large\n"},
        {"BAD\r\n\r\n", "HTTP/1.1 400 Bad Request", "bad request\n"},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", "HTTP/1.1 411 Length Required",
         "a Content-Length is needed\n"},
        {"POST / HTTP/1.1\r\nContent-Length: 1e3\r\n\r\n", "HTTP/1.1 400 Bad Request", "bad Content-Length\n"},
        {"POST / HTTP/1.1\r\nContent-Length: 4194305\r\n\r\n", "HTTP/1.1 413 Payload Too Large",
         "request body too large\n"},
    };
    for (const auto& c : cases) {
        std::string got = exchange(s.local_addr(), c.bytes);
        EXPECT_EQ(got.substr(0, c.status_line.size()), c.status_line) << got;
        // The empty line is part of the comparison, so the body must start right after the head
        // and nothing may follow it.
        EXPECT_TRUE(got.ends_with("\r\n\r\n" + c.body)) << got;
    }
    // The same limit seen by an ordinary client, whose request is otherwise well formed.
    auto big = testing::run_command("curl -s -o /dev/null -w '%{http_code}' --max-time 5 -H 'X-Big: " +
                                    std::string(17000, 'b') + "' http://" + s.local_addr().to_string() + "/");
    EXPECT_EQ(big.output, "431");
}

TEST(Server, OneRequestPerConnectionExtraBytesAreNotASecondRequest) {
    std::atomic<int> calls{0};
    WebServer s = start([&](const HttpRequest& r, HttpConnection c) {
        ++calls;
        respond(c, r, echo(r));
    });
    // Both requests arrive in one write. The second must be dropped with the connection and
    // neither answered nor passed to the handler.
    std::string got = exchange(s.local_addr(), "GET /one HTTP/1.1\r\n\r\nGET /two HTTP/1.1\r\n\r\n");
    EXPECT_NE(got.find("GET /one"), std::string::npos);
    EXPECT_EQ(got.find("/two"), std::string::npos);
    EXPECT_EQ(calls.load(), 1);
}

TEST(Server, SilentAndTricklingClientsAreClosedWithoutAnAnswer) {
    ServerTimeouts t;
    t.receive = 300ms;
    WebServer s = start([](const HttpRequest& r, HttpConnection c) { respond(c, r, echo(r)); }, 64, t);
    Socket silent = raw_connect(s.local_addr());
    auto start_at = std::chrono::steady_clock::now();
    EXPECT_EQ(read_until_close(silent), "");
    // The server should close after about 300 ms. The 2 s allow for a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start_at, 2s);

    // One byte every 50 ms never waits 300 ms for a single read, yet the
    // request as a whole is over its deadline.
    Socket slow = raw_connect(s.local_addr());
    start_at = std::chrono::steady_clock::now();
    // The request has 231 bytes, so sending it at this pace would take over 11 s, far past the 300
    // ms.
    std::string req = "GET / HTTP/1.1\r\nX-Padding: " + std::string(200, 'p') + "\r\n\r\n";
    bool closed = false;
    for (char c : req) {
        // A write can still succeed just after the server has closed, because the kernel only
        // buffers it. The failure shows on a later byte, so the loop goes on until one fails or 3
        // s have passed.
        if (!slow.write_all(std::string(1, c)).ok()) {
            closed = true;
            break;
        }
        std::this_thread::sleep_for(50ms);
        if (std::chrono::steady_clock::now() - start_at > 3s) break;
    }
    EXPECT_EQ(read_until_close(slow, 1000ms), "");
    EXPECT_TRUE(closed || std::chrono::steady_clock::now() - start_at < 4s);
    EXPECT_TRUE(eventually([&] { return s.live_connections() == 0; }));
}

TEST(Server, SixtyFifthConnectionGets503UntilOneCloses) {
    // Declared before the server, these are destroyed after it. `release` is read and written only
    // under `mu`.
    std::mutex mu;
    std::condition_variable cv;
    bool release = false;
    WebServer s = start([&](const HttpRequest& r, HttpConnection c) {
        std::unique_lock l(mu);
        // The time limit keeps a failed assertion from leaving the handlers blocked for good. The
        // lock is still held during respond(), so the held requests are answered one after
        // another.
        cv.wait_for(l, 10s, [&] { return release; });
        respond(c, r, echo(r));
    });
    // The sockets are kept here because closing one would end the client's side of its connection.
    std::vector<Socket> held;
    for (int i = 0; i < 64; ++i) {
        held.push_back(raw_connect(s.local_addr()));
        ASSERT_TRUE(held.back().write_all("GET /held HTTP/1.1\r\n\r\n").ok());
    }
    // Without this wait the next connection could arrive before all 64 are counted and be served
    // instead of refused.
    ASSERT_TRUE(eventually([&] { return s.live_connections() == 64; }));
    std::string busy = exchange(s.local_addr(), "GET / HTTP/1.1\r\n\r\n");
    // 34 is the length of this status line with its CR LF.
    EXPECT_EQ(busy.substr(0, 34), "HTTP/1.1 503 Service Unavailable\r\n");
    EXPECT_TRUE(busy.ends_with("\r\n\r\ntoo many connections\n")) << busy;
    {
        // Set under the lock, so a handler cannot miss the change between testing `release` and
        // going to sleep.
        std::lock_guard l(mu);
        release = true;
    }
    cv.notify_all();
    EXPECT_NE(read_until_close(held[0]).find("GET /held"), std::string::npos);
    ASSERT_TRUE(eventually([&] { return s.live_connections() < 64; }));
    EXPECT_NE(exchange(s.local_addr(), "GET /again HTTP/1.1\r\n\r\n").find("GET /again"), std::string::npos);
}

TEST(Server, VanishedClientFreesItsSlot) {
    WebServer s = start([](const HttpRequest& r, HttpConnection c) { respond(c, r, echo(r)); }, 1);
    for (int i = 0; i < 5; ++i) {
        // The socket is closed at the end of each round, with the head still unfinished.
        Socket c = raw_connect(s.local_addr());
        ASSERT_TRUE(c.write_all("GET / HT").ok());
    }  // each gone half-way through its head
    // With a limit of one, any slot a vanished client kept would make every
    // later request a 503.
    EXPECT_TRUE(eventually(
        [&] { return exchange(s.local_addr(), "GET /ok HTTP/1.1\r\n\r\n").find("GET /ok") != std::string::npos; }));
    EXPECT_TRUE(eventually([&] { return s.live_connections() == 0; }));
}

TEST(Server, StopEndsBlockedHandlersAndTheListener) {
    // The handler sits in a read with nothing to come, so stop() has to end that read to return in
    // time.
    WebServer s = start([](const HttpRequest&, HttpConnection c) {
        // A handler that keeps its connection, as a stream does, until the peer or a stop ends it.
        char b[16];
        while (true) {
            auto n = c.reader->read(b, sizeof b);
            if (!n.ok() || *n == 0) break;
        }
    });
    SocketAddr addr = s.local_addr();
    Socket a = raw_connect(addr);
    ASSERT_TRUE(a.write_all("GET /stream HTTP/1.1\r\n\r\n").ok());
    // Waits until the connection is counted, so that stop() really has a live one to end.
    ASSERT_TRUE(eventually([&] { return s.live_connections() == 1; }));
    auto t0 = std::chrono::steady_clock::now();
    s.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);
    EXPECT_EQ(read_until_close(a, 1000ms), "");
    // The port must be closed as well, so a new connection fails instead of waiting in a queue.
    auto again = connect_timeout(addr, 500ms);
    EXPECT_FALSE(again.ok());
}

// Both server-side sockets are registered under id 7. The table must keep one entry and drop the
// first socket, which its client notices as the end of the stream. The second client stays open
// throughout.
TEST(RegisterConnection, ReplacingAnIdClosesTheOldHandle) {
    auto l = testing::local_listener();
    Socket c = raw_connect(*l.local_addr());
    auto [server_side, peer] = std::move(l.accept()).value();
    ConnectionTable table;
    register_connection(table, 7, std::move(server_side));
    Socket c2 = raw_connect(*l.local_addr());
    auto [second, peer2] = std::move(l.accept()).value();
    register_connection(table, 7, std::move(second));
    EXPECT_EQ(table.size(), 1u);
    EXPECT_EQ(read_until_close(c, 1000ms), "");  // the first one was closed
}

}  // namespace
}  // namespace corvane::web

namespace corvane::web {
namespace {

TEST(Server, GarbageFromManyClientsLeavesTheServerServing) {
    ServerTimeouts t;
    t.receive = 500ms;
    WebServer s = start([](const HttpRequest& r, HttpConnection c) { respond(c, r, echo(r)); }, 64, t);
    std::vector<std::thread> clients;
    std::atomic<int> answered{0};
    clients.reserve(16);
    for (int c = 0; c < 16; ++c) {
        clients.emplace_back([&, c] {
            // Unsigned arithmetic wraps by definition, so the sequence is the same on every
            // platform.
            uint32_t x = 0x12345u + c;  // a fixed sequence per client, the same on every run
            for (int round = 0; round < 10; ++round) {
                std::string junk;
                size_t len = 1 + (x % 3000);
                for (size_t i = 0; i < len; ++i) {
                    x = x * 1664525u + 1013904223u;
                    // The top byte is used because the low bits of such a generator repeat after a
                    // few steps.
                    junk.push_back(static_cast<char>(x >> 24));
                }
                // Rounds 0, 3, 6 and 9 begin like a request and rounds 0 and 5 end with an empty
                // line. Round 0 has both, so it is a complete head full of noise.
                if (round % 3 == 0) junk.insert(0, "GET / HTTP/1.1\r\n");  // a real start, then noise
                if (round % 5 == 0) junk += "\r\n\r\n";
                // The server may refuse and close while the noise is still being sent, so the
                // results of the write and the shutdown are ignored. The shutdown ends the input,
                // so an unfinished head does not have to wait for the timeout.
                auto sock = connect_timeout(s.local_addr(), 2s);
                if (!sock.ok()) continue;
                (void)sock->write_all(junk);
                (void)sock->shutdown(SHUT_WR);
                if (!read_until_close(*sock, 3000ms).empty()) ++answered;
            }
        });
    }
    for (auto& c : clients) c.join();
    // Noise that never completes a head is closed without an answer, so only some rounds can be
    // expected to get one.
    EXPECT_GT(answered.load(), 0);
    EXPECT_NE(exchange(s.local_addr(), "GET /still HTTP/1.1\r\n\r\n").find("GET /still"), std::string::npos);
    EXPECT_TRUE(eventually([&] { return s.live_connections() == 0; }));
}

}  // namespace
}  // namespace corvane::web

namespace corvane::web {
namespace {

TEST(Server, StrictParserAcceptsEveryAnswer) {
    WebServer s = start([](const HttpRequest& r, HttpConnection c) { respond(c, r, echo(r)); });
    // `timeout` ends a peer that hangs. Its error output is merged in, so a complaint from the
    // parser breaks the comparison below and appears in the failure message.
    auto out = testing::run_command("timeout 20 /usr/bin/python3 " + testing::tests_dir() + "/peers/h11_check.py " +
                                    s.local_addr().to_string() + " 2>&1");
    EXPECT_EQ(out.status, 0) << out.output;
    // Each line gives the status, the reason, the size of the body and its type: "bad request\n"
    // has 12 bytes.
    EXPECT_EQ(out.output,
              "200 OK 7 text/plain; charset=utf-8\n"
              "200 OK 0 text/plain; charset=utf-8\n"
              "431 Request Header Fields Too Large 23 text/plain; charset=utf-8\n"
              "400 Bad Request 12 text/plain; charset=utf-8\n"
              "411 Length Required 27 text/plain; charset=utf-8\n"
              "400 Bad Request 19 text/plain; charset=utf-8\n"
              "413 Payload Too Large 23 text/plain; charset=utf-8\n"
              "200 OK 12 text/plain; charset=utf-8\n");
}

TEST(Server, ThreadNamesFitWhatLinuxKeeps) {
    ServerThreadNames names = server_thread_names(kWebServerName);
    for (const std::string& name : {names.accept, names.conn}) {
        EXPECT_TRUE(name.starts_with("corvane-")) << name;
        // Linux keeps 15 characters of a thread name and the closing zero. "corvane-web-con" uses
        // all 15.
        EXPECT_LE(name.size(), 15u) << name;
    }
    EXPECT_NE(names.accept, names.conn);

    std::atomic<bool> seen{false};
    std::string conn_name, conn_full_name;
    std::mutex mu;
    auto s = server_start(testing::local_listener(), kWebServerName, 4, [&](const HttpRequest& r, HttpConnection c) {
        char buf[32] = {};
        // Asks the kernel from inside the handler, because only the connection's own thread can be
        // named by pthread_self().
        pthread_getname_np(pthread_self(), buf, sizeof buf);
        {
            std::lock_guard l(mu);
            conn_name = buf;
            conn_full_name = current_thread_name();
        }
        seen = true;
        respond(c, r, echo(r));
    });
    ASSERT_TRUE(s.ok());
    exchange(s->local_addr(), "GET / HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(seen.load());
    std::lock_guard l(mu);
    EXPECT_EQ(conn_name, "corvane-web-con");
    EXPECT_EQ(conn_full_name, conn_name) << "the full name is the one the kernel shows";
    // The accept thread runs no code of this test, so its name is looked up from outside, among
    // the names of all threads in the process.
    auto comm = testing::run_command("cat /proc/" + std::to_string(getpid()) + "/task/*/comm");
    EXPECT_NE(comm.output.find("corvane-web-acc\n"), std::string::npos) << comm.output;
}

}  // namespace
}  // namespace corvane::web

namespace corvane::web {
namespace {

// With a limit of one, a slot lost to an exception would turn the next request into a 503. The
// client of a handler that throws gets no bytes, only the close.
TEST(Server, AThrowingHandlerGivesItsSlotBack) {
    WebServer s = start(
        [](const HttpRequest& r, HttpConnection c) {
            if (r.path == "/throw") throw std::runtime_error("route failed");
            respond(c, r, echo(r));
        },
        1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(exchange(s.local_addr(), "GET /throw HTTP/1.1\r\n\r\n"), "");
        // The close can reach the client before the slot is free, so the next round waits for the
        // count to drop.
        ASSERT_TRUE(eventually([&] { return s.live_connections() == 0; }));
    }
    EXPECT_NE(exchange(s.local_addr(), "GET /fine HTTP/1.1\r\n\r\n").find("GET /fine"), std::string::npos);
}

}  // namespace
}  // namespace corvane::web

namespace corvane::web {
namespace {

// A client still sending its body when it is refused: a close with its input
// unread resets the connection, and a client that sends its whole body before
// it reads (Python's http.client) fails on the send ("Connection reset by
// peer", "Broken pipe") instead of reading the answer.
TEST(Server, RefusedUploadsStillGetTheirAnswer) {
    std::mutex mu;
    std::condition_variable cv;
    bool release = false;
    WebServer s = start(
        [&](const HttpRequest& r, HttpConnection c) {
            std::unique_lock l(mu);
            cv.wait_for(l, 20s, [&] { return release; });
            respond(c, r, echo(r));
        },
        1);
    // Once set, `release` stays true: later requests pass the wait at once, and calling this again
    // does no harm.
    auto free_the_slot = [&] {
        {
            std::lock_guard l(mu);
            release = true;
        }
        cv.notify_all();
    };
    // The one slot is held for the first case, then given back.
    Socket held = raw_connect(s.local_addr());
    ASSERT_TRUE(held.write_all("GET /held HTTP/1.1\r\n\r\n").ok());
    ASSERT_TRUE(eventually([&] { return s.live_connections() == 1; }));
    // The order of the cases matters, because the slot cannot be held again once it is released.
    // The first body, 8 MiB, is also over the limit of 4 MiB, yet the answer must be 503: a full
    // server refuses before it looks at the request.
    struct Case {
        const char* what;
        size_t body_bytes;
        bool full;
        std::string answer;
    } cases[] = {
        {"server full", size_t{8} << 20, true, "503\n"},
        {"body over the limit", size_t{12} << 20, false, "413\n"},
    };
    for (const auto& c : cases) {
        if (!c.full) {
            free_the_slot();
            // The held request must be gone before the next case, or that one would get a 503 as
            // well.
            ASSERT_TRUE(eventually([&] { return s.live_connections() == 0; }));
        }
        auto out =
            testing::run_command("timeout 30 /usr/bin/python3 " + testing::tests_dir() + "/peers/refused_upload.py " +
                                 s.local_addr().to_string() + " " + std::to_string(c.body_bytes));
        EXPECT_EQ(out.output, c.answer) << c.what;
    }
    free_the_slot();
}

}  // namespace
}  // namespace corvane::web
