// CAT push-to-talk behind the Ptt interface: its texts, its announcements, a
// key that gets no answer in time, its latency, and the failure hook
// releasing it when the failing thread is the rig thread itself (the radio
// behind rigctld, asked directly afterwards).
#include "corvane/audio/rig/hamlib_ptt.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <regex>
#include <stdexcept>

#include "corvane/log/log.hpp"
#include "rig_test_support.hpp"
#include "rigctld_peer.hpp"

namespace corvane::audio {
namespace {

using namespace testing;
using hamlib_binding::testing::RigctldPeer;

std::shared_ptr<RigHandle> open_or_fail(const RigSetup& s) {
    auto r = open_rig(s, kOpenLimit);
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? *r : nullptr;
}

RigSetup through(const RigctldPeer& peer) {
    RigSetup s = setup_of(2, peer.address());
    s.conf = {{"timeout", "5000"}, {"retry", "0"}};
    return s;
}

// rigctld's answer to one command of its own protocol, asked on one new connection.
std::string ask_rigctld_once(int port, const std::string& command) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    timeval limit{5, 0};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string line;
    if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        std::string out = command + "\n";
        (void)!write(s, out.data(), out.size());
        char c;
        while (read(s, &c, 1) == 1 && c != '\n') line.push_back(c);
    }
    close(s);
    return line;
}

// The same, asked again when the connection gave nothing: rigctld 4.5.4 drops
// now and then a connection that comes right after another one closed.
std::string ask_rigctld(int port, const std::string& command) {
    std::string line;
    for (int attempt = 0; attempt < 3 && line.empty(); ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        line = ask_rigctld_once(port, command);
    }
    return line;
}

TEST(HamlibPtt, DescribesAndReportsItsRadio) {
    auto rig = open_or_fail(setup_of(6));
    ASSERT_TRUE(rig);
    HamlibPtt ptt(rig, 0.05, 0.02, 0.0123);
    EXPECT_EQ(ptt.describe(), "Hamlib Hamlib Dummy No VFO (lead 0.050 s, latency 0.012 s, tail 0.020 s)");
    rig->shared().last_ptt_cmd.clear();  // the open's release is long past: the poll reads the mode too
    auto status = ptt.status();
    ASSERT_TRUE(status.ok()) << status.error();
    EXPECT_EQ(*status, "Hamlib Dummy No VFO: 145000000 Hz FM");
}

TEST(HamlibPtt, StatusOfAGoneRadioIsThePollsError) {
    RigctldPeer peer;
    ASSERT_EQ(peer.start({"-P", "RIG"}), "");
    auto rig = open_or_fail(through(peer));
    ASSERT_TRUE(rig);
    HamlibPtt ptt(rig, 0.05, 0.02, 0);
    peer.stop();
    auto status = ptt.status();
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), copy_status(rig->shared()).error);
    EXPECT_EQ(status.error().find(" Hz "), std::string::npos);
}

TEST(HamlibPtt, AnnouncementsBecomeInstantsAndKeyingClearsThem) {
    auto rig = open_or_fail(setup_of(6));
    ASSERT_TRUE(rig);
    HamlibPtt ptt(rig, 0.05, 0.02, 0);
    auto before = RigClock::now();
    ptt.note_key_at(wall_seconds() - 60);  // past: now
    auto key_at = rig->shared().key_at.get();
    ASSERT_TRUE(key_at.has_value());
    EXPECT_GE(*key_at, before);
    EXPECT_LT(*key_at, RigClock::now() + 1ms);
    ptt.note_release_at(wall_seconds() + 2);
    auto release_at = rig->shared().release_at.get();
    ASSERT_TRUE(release_at.has_value());
    EXPECT_GT(*release_at, before + 1900ms);
    ASSERT_TRUE(ptt.key(true).ok());
    EXPECT_FALSE(rig->shared().key_at.get().has_value());
    EXPECT_TRUE(rig->shared().release_at.get().has_value());
    EXPECT_TRUE(copy_status(rig->shared()).keyed);
    ASSERT_TRUE(ptt.key(false).ok());
    EXPECT_FALSE(rig->shared().release_at.get().has_value());
    EXPECT_FALSE(copy_status(rig->shared()).keyed);
}

TEST(HamlibPtt, AKeyWithoutAnswerInTimeStillRunsLater) {
    RigctldPeer peer;
    ASSERT_EQ(peer.start({"-P", "RIG"}), "");
    auto rig = open_or_fail(through(peer));
    ASSERT_TRUE(rig);
    HamlibPtt ptt(rig, 0.05, 0.02, 0, 1s);
    peer.signal(SIGSTOP);
    auto keyed = ptt.key(true);
    ASSERT_FALSE(keyed.ok());
    EXPECT_EQ(keyed.error(), rig->title() + ": no answer within 1.0 s");
    peer.signal(SIGCONT);
    EXPECT_TRUE(wait_until([&] { return copy_status(rig->shared()).keyed; }));
    EXPECT_EQ(ask_rigctld(peer.port(), "t"), "1");
    ASSERT_TRUE(ptt.key(false).ok());
    EXPECT_EQ(ask_rigctld(peer.port(), "t"), "0");
}

TEST(HamlibPtt, LatencyIsTheRoundTripPlusTheRetuneForASplitByVfo) {
    register_tuning_clones();
    RigSetup plain = setup_of(kDummyByCat);
    auto rig = open_or_fail(plain);
    ASSERT_TRUE(rig);
    auto ptt = test_split(rig, 0.05, 0.02);
    EXPECT_GE(ptt->latency(), 0);
    EXPECT_LT(ptt->latency(), 0.05);
    ptt.reset();
    rig.reset();

    RigSetup split = setup_of(kSlowRetune);
    split.split = SplitPlan{14.1e6, 14.2e6, kVfoCurrent, SplitKind::Vfo};
    rig = open_or_fail(split);
    ASSERT_TRUE(rig);
    log::Capture cap;
    ptt = test_split(rig, 0.05, 0.02);
    EXPECT_GE(ptt->latency(), 0.3);  // one retune takes 300 ms
    EXPECT_TRUE(cap.contains("rig: VFO current retune RX → TX "));
}

// The failure hook runs on the rig thread itself: a job of that thread
// fails (an escaping exception unwinds it; a crash signal does not). Either
// way the radio behind rigctld ends released.
TEST(HamlibPttFailureHook, ReleasesWhenTheRigThreadItselfFails) {
    GTEST_FLAG_SET(death_test_style, "fast");
    struct Case {
        const char* what;
        bool signal;
    } cases[] = {{"exception", false}, {"crash signal", true}};
    for (const auto& c : cases) {
        RigctldPeer peer;
        ASSERT_EQ(peer.start({"-P", "RIG"}), "");
        EXPECT_EXIT(
            {
                auto rig = open_or_fail(through(peer));
                auto watched = register_ptt(std::make_unique<HamlibPtt>(rig, 0.05, 0.02, 0), 0);
                if (!rig || !watched.ok() || !(*watched)->key(true).ok()) _exit(3);
                if (ask_rigctld(peer.port(), "t") != "1") _exit(4);
                bool by_signal = c.signal;
                (void)rig->submit([by_signal](RigThreadState&) {
                    if (by_signal) raise(SIGABRT);
                    throw std::runtime_error("a job failed");
                });
                // The signal ends the process once the hook is done; the
                // exception ends only the rig thread, and the test ends here.
                if (by_signal) {
                    std::this_thread::sleep_for(20s);
                    _exit(6);
                }
                wait_until([&] { return !(*watched)->keyed(); }, 20s);
                _exit((*watched)->keyed() ? 5 : 0);
            },
            [&](int status) {
                return c.signal ? ::testing::KilledBySignal(SIGABRT)(status) : ::testing::ExitedWithCode(0)(status);
            },
            "")
            << c.what;
        EXPECT_EQ(ask_rigctld(peer.port(), "t"), "0") << c.what;
    }
}

}  // namespace
}  // namespace corvane::audio
