// `ObserverProc` in-process with short deadlines, the stand-in observer as a real child.
#include "corvane/gui/observer_proc.hpp"

#include "corvane/gui/observer_feed.hpp"

#include <gtest/gtest.h>

#include "corvane/testing/touch.hpp"
#include "proc_fixture.hpp"
#include "test_shell.hpp"

namespace corvane::gui {
namespace {

using nlohmann::json;
using testing::StandinDir;
using testing::wait_until;
using namespace std::chrono_literals;

ObserverTimings quick() {
    ObserverTimings t;
    t.poll = 10ms;
    t.exit_tries = 50;
    t.local_grace = 300ms;
    return t;
}

// Keeps the `msgs` of one event together as one element, so callers can check batch sizes as well
// as content. The lock is held for the whole walk because events may still be arriving; the result
// is a copy that can be used after the lock is gone.
std::vector<json> batches(testing::FakeShell& shell, std::uint64_t run) {
    std::lock_guard lock(shell.mu);
    std::vector<json> out;
    for (auto& [name, payload] : shell.events)
        if (name == "observer-msg") {
            auto p = json::parse(payload);
            if (p["run"] == run) out.push_back(p["msgs"]);
        }
    return out;
}
// Searches a fresh snapshot, so it can be polled until the exit arrives. The object check has to
// come first: `value` throws on JSON that is not an object.
std::optional<json> exit_of(testing::FakeShell& shell, std::uint64_t run) {
    for (auto& b : batches(shell, run))
        for (auto& m : b)
            if (m.is_object() && m.value("type", "") == "exit") return m;
    return std::nullopt;
}

// Points at the link inside the folder of `d`, so `d` must stay alive while the child may be
// started or running.
host::ObserverOpts child_opts(const StandinDir& d) {
    host::ObserverOpts o;
    o.source = "device";
    o.binary = d.exe.string();
    return o;
}

TEST(ObserverProc, AChildThatIgnoresQuitIsEndedAtTheDeadlineWithCodeOne) {
    StandinDir d("corvane-observer", "err up\nignore-quit\n");
    auto shell = std::make_shared<testing::FakeShell>();
    auto obs = std::make_shared<ObserverProc>(quick(), LookupPlaces{});
    ASSERT_TRUE(obs->start(shell, child_opts(d)).ok());
    // The child's first line shows that it is up and working through its script before it is asked
    // to stop.
    ASSERT_TRUE(wait_until([&] { return !batches(*shell, 1).empty(); }));
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(obs->stop(300ms).ok());
    // Only a lower bound: less than 300 ms would mean the child went before its grace was over,
    // while a busy machine may well take longer.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 300ms);
    ASSERT_TRUE(wait_until([&] { return exit_of(*shell, 1).has_value(); }));
    EXPECT_EQ(*exit_of(*shell, 1), (json{{"code", 1}, {"type", "exit"}}));
    EXPECT_FALSE(obs->is_running());
    // Stopping again after the child has ended must succeed, not report an error.
    EXPECT_TRUE(obs->stop(300ms).ok());
}

TEST(ObserverProc, ABurstIsSplitIntoBatchesOfAtMost400InOrder) {
    std::string burst;
    // The doubled backslash writes a backslash and an n into the script, so the burst stays on one
    // `raw-err` line instead of becoming 1000 script lines.
    for (int i = 0; i < 1000; ++i) burst += "m" + std::to_string(i) + "\\n";
    // The child waits for the go-ahead given after the start's own look,
    // which would otherwise release it and leave the exit without a code.
    StandinDir d("corvane-observer", "wait-file go\nraw-err " + burst + "\nexit 0\n");
    auto shell = std::make_shared<testing::FakeShell>();
    auto obs = std::make_shared<ObserverProc>(quick(), LookupPlaces{});
    ASSERT_TRUE(obs->start(shell, child_opts(d)).ok());
    corvane::testing::touch(d.dir / "go");
    ASSERT_TRUE(wait_until([&] { return exit_of(*shell, 1).has_value(); }));
    std::vector<std::string> texts;
    for (auto& b : batches(*shell, 1)) {
        // 1000 messages at 400 a batch need at least three batches, so a single large event would
        // fail here.
        EXPECT_LE(b.size(), 400u);
        for (auto& m : b)
            if (m["type"] == "stderr") texts.push_back(m["text"]);
    }
    // Has to be fatal, since the loop below indexes up to 999.
    ASSERT_EQ(texts.size(), 1000u);
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(texts[i], "m" + std::to_string(i));
    EXPECT_EQ(*exit_of(*shell, 1), (json{{"code", 0}, {"type", "exit"}}));
}

TEST(ObserverProc, ALocalFeedThatNeverConnectsGivesUpWithOneNoticeWhileTheChildRuns) {
    // Port 0 lets the system pick a free port. Its address is noted and the listener closed again,
    // so a connection to it is refused.
    auto spare = TcpListener::bind(*SocketAddr::parse("127.0.0.1:0"));
    ASSERT_TRUE(spare.ok());
    std::string closed = spare->local_addr()->to_string();
    spare->socket().close();
    // The child announces the closed address as its feed, then stays alive until it is told to
    // quit.
    StandinDir d("corvane-observer", "err observer: events (listening on " + closed + ")\nwait-quit 0\n");
    auto shell = std::make_shared<testing::FakeShell>();
    auto obs = std::make_shared<ObserverProc>(quick(), LookupPlaces{});
    ASSERT_TRUE(obs->start(shell, child_opts(d)).ok());
    ASSERT_TRUE(wait_until([&] { return exit_of(*shell, 1).has_value(); }));
    std::vector<json> msgs;
    for (auto& b : batches(*shell, 1))
        for (auto& m : b) msgs.push_back(m);
    json notice = {{"text", closed + ": Connection refused (os error 111)"}, {"type", "stderr"}};
    // Exactly one: zero would hide the failure, and more would mean that repeated attempts were
    // reported separately.
    EXPECT_EQ(std::count(msgs.begin(), msgs.end(), notice), 1);
    // The child outlived its queue: no code, and it still counts as running.
    EXPECT_EQ(msgs.back(), (json{{"code", nullptr}, {"type", "exit"}}));
    EXPECT_TRUE(obs->is_running());
    EXPECT_EQ(obs->start(shell, child_opts(d)).error(), "the observer is already running");
    EXPECT_TRUE(obs->stop(5s).ok());
    // The file shows that the child was asked to quit and answered, rather than being killed at
    // the deadline.
    EXPECT_TRUE(d.has("got-quit"));
    EXPECT_TRUE(wait_until([&] { return !obs->is_running(); }));
}

TEST(ParseListeningAddr, Table) {
    struct Case {
        const char* line;
        std::optional<std::string> addr;
    } cases[] = {
        {"observer: events (listening on 127.0.0.1:8081)", "127.0.0.1:8081"},
        {"x (listening on 0.0.0.0:8081)", "127.0.0.1:8081"},
        {"x (listening on [::]:9000) y", "[::1]:9000"},
        {"x (listening on  [::1]:9000 )", "[::1]:9000"},
        {"(listening on 127.0.0.1:1(listening on 127.0.0.1:2)", "127.0.0.1:1"},
        {"(listening on localhost:80)", std::nullopt},
        {"(listening on 127.0.0.1)", std::nullopt},
        {"listening on 127.0.0.1:80", std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = parse_listening_addr(c.line);
        EXPECT_EQ(got ? std::optional<std::string>(got->to_string()) : std::nullopt, c.addr) << c.line;
    }
}

}  // namespace
}  // namespace corvane::gui

namespace corvane::gui {
namespace {

// Accepts one feed request, reads its head and hands the socket to `answer`.
template <class Answer>
void serve_one_request(TcpListener& listener, Answer answer) {
    auto conn = listener.accept();
    if (!conn.ok()) return;
    Socket& s = conn->first;
    std::string head;
    // One byte at a time, so nothing after the blank line is consumed. An error or an early end
    // counts as 0 and leaves the loop too, so the thread cannot spin.
    char c;
    while (head.find("\r\n\r\n") == std::string::npos && s.read(&c, 1).value_or(0) == 1) head += c;
    // `s` belongs to `conn`, so the connection lasts until this function returns. The answers give
    // no Content-Length; the closing is what ends their body.
    answer(s);
}

// A feed against an in-process server that sends a JSON line, then a line
// that never ends: the stream counts as ended at the cap.
TEST(ObserverFeed, ALineThatNeverEndsEndsTheStream) {
    auto listener = TcpListener::bind(*SocketAddr::parse("127.0.0.1:0"));
    ASSERT_TRUE(listener.ok());
    std::string authority = listener->local_addr()->to_string();
    std::thread server([&] {
        serve_one_request(*listener, [&](Socket& s) {
            if (!s.write_all("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n{\"a\":1}\n").ok()) return;
            std::string block(1 << 20, 'x');
            // When the loop runs out, more than one block beyond the cap has been sent without a
            // newline, so the line is too long wherever the block boundaries fall.
            for (size_t sent = 0; sent <= kMaxFeedLine + block.size(); sent += block.size())
                if (!s.write_all(block).ok()) return;  // the feed has hung up
        });
    });
    auto [sender, receiver] = ObserverQueue::make();
    FeedStart f{
        web::WebAddr{authority, std::nullopt}, std::move(sender), new_remote_slot(), false, nullptr, ObserverTimings{}};
    // Taken before `f` is moved into the thread; afterwards it could no longer be read from there.
    auto control = f.control;
    std::thread feed([f = std::move(f)]() mutable { observer_feed(std::move(f)); });
    std::vector<json> got;
    json m;
    for (;;) {
        auto r = receiver.next(m, testing::kWait);
        if (r != ObserverQueue::Got::Message) {
            // Tells a stream that ended from a timeout or a closed queue, which would also leave
            // the loop.
            EXPECT_EQ(r, ObserverQueue::Got::End);
            break;
        }
        got.push_back(m);
    }
    // The end mark can arrive while the feed is still finishing, so `running` is read only after
    // the join.
    feed.join();
    server.join();
    EXPECT_EQ(got, (std::vector<json>{json{{"type", "reset"}}, json{{"a", 1}}}));
    EXPECT_FALSE(control->running.load());
}

// A feed line nested deeper than the status link takes is dropped with one
// notice for the stream; the lines around it come through.
TEST(ObserverFeed, ALineNestedTooDeepIsDroppedWithOneNotice) {
    auto listener = TcpListener::bind(*SocketAddr::parse("127.0.0.1:0"));
    ASSERT_TRUE(listener.ok());
    std::string authority = listener->local_addr()->to_string();
    std::thread server([&] {
        serve_one_request(*listener, [&](Socket& s) {
            // Well-formed JSON, 60000 arrays deep. It is sent twice between two plain lines: the
            // second copy shows that the notice is not repeated, and the last line that the stream
            // goes on.
            std::string deep =
                "{\"type\":\"decode\",\"x\":" + std::string(60000, '[') + std::string(60000, ']') + "}\n";
            (void)s.write_all("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n{\"a\":1}\n" + deep + deep + "{\"a\":2}\n");
        });
    });
    auto [sender, receiver] = ObserverQueue::make();
    FeedStart f{
        web::WebAddr{authority, std::nullopt}, std::move(sender), new_remote_slot(), false, nullptr, ObserverTimings{}};
    std::thread feed([f = std::move(f)]() mutable { observer_feed(std::move(f)); });
    std::vector<json> got;
    json m;
    while (receiver.next(m, testing::kWait) == ObserverQueue::Got::Message) got.push_back(m);
    feed.join();
    server.join();
    const json notice = {
        {"text",
         authority + ": a feed line nested deeper than 512 levels was dropped; any more are dropped without notice"},
        {"type", "stderr"}};
    EXPECT_EQ(got, (std::vector<json>{json{{"type", "reset"}}, json{{"a", 1}}, notice, json{{"a", 2}}}));
}

// A full queue never makes a sender wait and never grows: the oldest
// messages go, the receiver is told how many where they were, and end marks
// are never dropped.
TEST(ObserverQueue, AFullQueueDropsTheOldestAndSaysHowMany) {
    struct Case {
        const char* what;
        std::vector<int> sent;  // message numbers; -1: an end mark
        // What the receiver should see, with "end" for an end mark. With room for 3, sending 1 to
        // 7 loses 1 to 4, so a notice for 4 comes before 5, 6 and 7. An end mark takes no room: in
        // the last row 2, 3 and 4 all stay beside it, and the notice stands where 1 was.
        std::vector<json> taken;
    } cases[] = {
        {"at the capacity", {1, 2, 3}, {1, 2, 3}},
        {"one over", {1, 2, 3, 4}, {dropped_notice(1), 2, 3, 4}},
        {"many over", {1, 2, 3, 4, 5, 6, 7}, {dropped_notice(4), 5, 6, 7}},
        {"an end mark stays", {1, -1, 2, 3, 4}, {dropped_notice(1), "end", 2, 3, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto [sender, receiver] = ObserverQueue::make(3);
        // Everything is sent before anything is taken, so what gets dropped does not depend on
        // timing. A send that pushes out an older message still reports success.
        for (int n : c.sent) EXPECT_TRUE(n < 0 ? sender.end() : sender.send(n));
        // With the sender gone, the receiver reports the queue as closed once it is empty, instead
        // of waiting out its second.
        sender.release();
        std::vector<json> taken;
        json m;
        for (;;) {
            auto got = receiver.next(m, 1s);
            if (got == ObserverQueue::Got::Closed || got == ObserverQueue::Got::TimedOut) break;
            taken.push_back(got == ObserverQueue::Got::End ? json("end") : m);
        }
        EXPECT_EQ(taken, c.taken);
    }
    EXPECT_EQ(dropped_notice(4),
              (json{{"text", "observer: 4 messages were dropped: they came faster than they could be shown"},
                    {"type", "stderr"}}));
}

}  // namespace
}  // namespace corvane::gui
