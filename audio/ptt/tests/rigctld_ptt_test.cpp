// The rigctld client against Hamlib's rigctld and against a scripted server.
#include "corvane/audio/ptt/rigctld_ptt.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "rigctld_ptt_peers.hpp"

namespace corvane::audio {
namespace {

using namespace std::chrono_literals;
using testing::answer;
using testing::hang_up;
using testing::LineServer;
using testing::RigctldPeer;
using testing::silence;

// Limits a loaded machine's loopback answers stay well within, and a short
// one for the server that never answers.
RigctldLimits quick() { return {2s, 2s}; }
RigctldLimits impatient() { return {2s, 300ms}; }

TEST(RigctldPtt, KeysAndReleasesTheDummyRigThroughRigctld) {
    RigctldPeer peer;
    ASSERT_TRUE(peer.ready()) << "rigctld did not start";
    auto ptt = RigctldPtt::open(peer.addr(), 0.05, 0.02);
    ASSERT_TRUE(ptt.ok()) << ptt.error();
    auto& p = **ptt;
    EXPECT_EQ(*p.request("f", true), "145000000");
    ASSERT_TRUE(p.key(true).ok());
    EXPECT_TRUE(p.keyed());
    EXPECT_EQ(*p.request("t", true), "1");
    ASSERT_TRUE(p.key(false).ok());
    EXPECT_EQ(*p.request("t", true), "0");

    auto latency = p.measure_latency(3);
    ASSERT_TRUE(latency.ok()) << latency.error();
    EXPECT_GT(*latency, 0);
    EXPECT_EQ(p.latency(), *latency);
    EXPECT_EQ(p.describe().rfind("rigctld " + peer.addr() + " (lead 0.050 s, latency 0.", 0), 0u) << p.describe();
    EXPECT_EQ(*p.status(), p.describe());

    // Dropped while keyed: the rig is released by the drop.
    ASSERT_TRUE(p.key(true).ok());
    ptt->reset();
    peer.settle();
    auto probe = RigctldPtt::open(peer.addr(), 0, 0);
    ASSERT_TRUE(probe.ok());
    EXPECT_EQ(*(*probe)->request("t", true), "0");
}

TEST(RigctldPtt, WithoutAPttTypeTheRigctldRefusalIsTheError) {
    LineServer server([](const std::string& line, int) { return answer(line == "T 1" ? "RPRT -1\n" : "RPRT 0\n"); });
    auto ptt = RigctldPtt::open(server.addr(), 0, 0);
    ASSERT_TRUE(ptt.ok());
    auto r = (*ptt)->key(true);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "rigctld T 1: RPRT -1");
    EXPECT_FALSE((*ptt)->keyed());
    EXPECT_TRUE((*ptt)->connected()) << "a refusal keeps the connection";
}

TEST(RigctldPtt, AnswersTheClientTakesOrRefuses) {
    struct Case {
        const char* sent;  // what the server answers to "T 1"
        bool ok;
        const char* error;  // prefix of the error
        bool stays_connected;
    };
    const Case cases[] = {
        {"RPRT 0\n", true, "", true},
        {"RPRT 0 \n", true, "", true},
        {"  RPRT 0\r\n", true, "", true},
        // Not rigctld's: any server on the port would pass for a keyed radio.
        {"RPRT\n", false, "rigctld T 1: the answer \"RPRT\" is not rigctld's (RPRT and a number)", false},
        {"0\n", false, "rigctld T 1: the answer \"0\" is not rigctld's (RPRT and a number)", false},
        {"hello I am not rigctld\n", false,
         "rigctld T 1: the answer \"hello I am not rigctld\" is not rigctld's (RPRT and a number)", false},
        {"RPRT 5\n", false, "rigctld T 1: RPRT 5", true},
        {"RPRT -11 \n", false, "rigctld T 1: RPRT -11", true},
        {"\xff\xfe\n", false, "rigctld answer is not valid UTF-8", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent);
        std::string sent = c.sent;
        LineServer server([&](const std::string&, int) { return answer(sent); });
        auto ptt = RigctldPtt::open(server.addr(), 0, 0, quick());
        ASSERT_TRUE(ptt.ok());
        auto r = (*ptt)->key(true);
        EXPECT_EQ(r.ok(), c.ok);
        if (!c.ok) {
            EXPECT_EQ(r.error(), c.error);
        }
        EXPECT_EQ((*ptt)->keyed(), c.ok);
        EXPECT_EQ((*ptt)->connected(), c.stays_connected);
    }
}

TEST(RigctldPtt, AServerThatHangsUpAfterEachAnswerIsReconnectedOnTheNextRequest) {
    LineServer server([](const std::string& line, int conn) {
        // Each connection answers its first line, then closes at the second.
        static thread_local int last = 0, count = 0;
        if (conn != last) last = conn, count = 0;
        return ++count == 1 ? answer("RPRT 0\n") : hang_up();
    });
    auto ptt = RigctldPtt::open(server.addr(), 0, 0, quick());
    ASSERT_TRUE(ptt.ok());
    auto& p = **ptt;
    EXPECT_TRUE(p.key(true).ok());
    auto second = p.key(false);
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error(), "rigctld closed");
    EXPECT_FALSE(p.connected());
    EXPECT_TRUE(p.keyed()) << "a failed T 0 leaves it keyed, so the drop tries again";
    EXPECT_TRUE(p.key(false).ok()) << "the next request reconnects";
    EXPECT_EQ(server.connections(), 2);
}

// The late answer is taken as the earlier request's, not the next one's,
// and what follows goes out on the same connection, behind it.
TEST(RigctldPtt, ASilentServerTimesOutAndKeepsTheConnectionForWhatFollows) {
    std::atomic<bool> late{false};
    LineServer server([&](const std::string& line, int) {
        if (!late) return silence();
        // The answers owed to "f" and "T 1" come late, then the one to "T 0".
        return answer(line == "T 0" ? "145000000\nRPRT 0\nRPRT 0\n" : "RPRT 0\n");
    });
    auto ptt = RigctldPtt::open(server.addr(), 0, 0, impatient());
    ASSERT_TRUE(ptt.ok());
    auto start = std::chrono::steady_clock::now();
    auto r = (*ptt)->request("f", true);
    ASSERT_FALSE(r.ok());
    EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms);
    EXPECT_EQ(r.kind(), IoKind::WouldBlock) << r.error();
    EXPECT_TRUE((*ptt)->connected());

    auto key = (*ptt)->key(true);
    ASSERT_FALSE(key.ok());
    EXPECT_EQ(key.kind(), IoKind::Unanswered) << "a key sent and not answered may have keyed";
    EXPECT_TRUE((*ptt)->keyed());
    late = true;
    EXPECT_TRUE((*ptt)->key(false).ok());
    EXPECT_FALSE((*ptt)->keyed());
    EXPECT_EQ(server.connections(), 1);
    EXPECT_EQ(server.lines(), (std::vector<std::string>{"f", "T 1", "T 0"}));
}

// rigctld serves connections side by side: a "T 0" on a new connection could
// overtake the "T 1" still unread on the old one and leave the radio keyed
// with nothing watching it. Stopped while the key is in flight and resumed
// after every time-out, it must end released, every time.
TEST(RigctldPtt, AKeyInFlightToAStoppedServerIsReleasedAfterItEveryTime) {
    char dir[] = "/tmp/corvane-rigctld-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string log_path = std::string(dir) + "/rigctld.log";
    {
        RigctldPeer peer(log_path);
        ASSERT_TRUE(peer.ready()) << "rigctld did not start";
        for (int run = 0; run < 20; ++run) {
            SCOPED_TRACE(run);
            auto ptt = RigctldPtt::open(peer.addr(), 0, 0, {2s, 100ms});
            ASSERT_TRUE(ptt.ok()) << ptt.error();
            size_t before = peer.ptt_sets().size();
            peer.pause();
            auto keyed = (*ptt)->key(true);
            ASSERT_FALSE(keyed.ok());
            EXPECT_EQ(keyed.kind(), IoKind::Unanswered) << keyed.error();
            EXPECT_FALSE((*ptt)->key(false).ok());
            ptt->reset();  // its drop sends "T 0" once more, then closes
            peer.resume();
            auto ends_released = [&] {
                auto sets = peer.ptt_sets();
                return sets.size() >= before + 2 && sets.back() == 0;
            };
            auto deadline = std::chrono::steady_clock::now() + 10s;
            while (!ends_released() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
            auto sets = peer.ptt_sets();
            ASSERT_TRUE(ends_released()) << "sets since the key: " << sets.size() - before << ", last "
                                         << (sets.empty() ? -1 : sets.back());
            EXPECT_EQ(sets[before], 1) << "the key is served first";
            peer.settle();
        }
    }
    std::filesystem::remove_all(dir);
}

TEST(RigctldPtt, OpeningErrors) {
    // A port that refuses: bound and closed again, so nothing listens on it.
    std::string refused;
    {
        auto l = TcpListener::bind(*SocketAddr::parse("127.0.0.1:0"));
        refused = l->local_addr()->to_string();
    }
    struct Case {
        std::string addr;
        std::string error;
    };
    const Case cases[] = {
        {refused, "Connection refused (os error 111)"},
        {"127.0.0.1", "invalid socket address"},
        {"127.0.0.1:port", "invalid port value"},
        {"127.0.0.1:70000", "invalid port value"},
    };
    for (const auto& c : cases) {
        auto r = RigctldPtt::open(c.addr, 0, 0, quick());
        ASSERT_FALSE(r.ok()) << c.addr;
        EXPECT_EQ(r.error(), c.error) << c.addr;
    }
    auto unknown = RigctldPtt::open("no-such-host.invalid:4532", 0, 0, quick());
    EXPECT_FALSE(unknown.ok());
}

TEST(RigctldPtt, DroppingAKeyedOneWhoseServerWentAwayTriesOnceAndCloses) {
    std::optional<LineServer> server(std::in_place, [](const std::string&, int) { return answer("RPRT 0\n"); });
    auto ptt = RigctldPtt::open(server->addr(), 0, 0, quick());
    ASSERT_TRUE(ptt.ok());
    ASSERT_TRUE((*ptt)->key(true).ok());
    server.reset();
    auto start = std::chrono::steady_clock::now();
    ptt->reset();  // one "T 0" attempt (its failure ignored), then closed
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(RigctldPtt, LatencyIsTheMedianRoundTrip) {
    // Answers to "t" take 0, 300 and 100 ms in turn: the median is the 100 ms one.
    std::atomic<int> n{0};
    LineServer server([&](const std::string&, int) {
        static const int delays_ms[] = {0, 300, 100};
        std::this_thread::sleep_for(std::chrono::milliseconds(delays_ms[n++ % 3]));
        return answer("0\n");
    });
    auto ptt = RigctldPtt::open(server.addr(), 0, 0, {1s, 2s});
    ASSERT_TRUE(ptt.ok());
    auto latency = (*ptt)->measure_latency(3);
    ASSERT_TRUE(latency.ok());
    EXPECT_GE(*latency, 0.1);
    EXPECT_LT(*latency, 0.3);
    EXPECT_EQ(server.lines(), (std::vector<std::string>{"t", "t", "t"}));

    auto once = (*ptt)->measure_latency(0);  // 0 counts as 1
    ASSERT_TRUE(once.ok());
    EXPECT_EQ(server.lines(), (std::vector<std::string>{"t", "t", "t", "t"}));
}

}  // namespace
}  // namespace corvane::audio
