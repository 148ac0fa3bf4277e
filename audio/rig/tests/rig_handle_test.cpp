// The rig thread: jobs against Hamlib's dummy without a VFO in-process, and a
// radio behind rigctld that stops answering (SIGSTOP) or goes away (SIGKILL).
#include "corvane/audio/rig/rig_handle.hpp"

#include <gtest/gtest.h>
#include <hamlib/rig.h>

#include <future>
#include <thread>

#include "corvane/audio/rig/rig_poll.hpp"
#include "corvane/audio/rig/rig_ptt.hpp"
#include "corvane/log/log.hpp"
#include "rig_test_support.hpp"
#include "rigctld_peer.hpp"

namespace corvane::audio {
namespace {

using namespace std::chrono_literals;
using hamlib_binding::testing::RigctldPeer;

using testing::kOpenLimit;
using testing::setup_of;
using testing::wait_until;
// How long a job may wait for the rig thread on a loaded machine.
constexpr auto kWaitLimit = 20s;

// A job that holds the rig thread until released.
struct Latch {
    std::promise<void> entered, release;
    std::shared_future<void> released = release.get_future().share();
    RigCommand job() {
        return [this](RigThreadState&) {
            entered.set_value();
            released.wait_for(kWaitLimit);
        };
    }
};

TEST(RigHandle, OpensAndAnswersJobsWithoutPolling) {
    auto rig = open_rig(setup_of(6), kOpenLimit);
    ASSERT_TRUE(rig.ok()) << rig.error();
    EXPECT_EQ((*rig)->title(), "Hamlib Dummy No VFO");
    RigStatus s = status_snapshot(**rig);
    EXPECT_TRUE(s.ok);
    EXPECT_FALSE(s.age_s.has_value());
    EXPECT_EQ(s.freq_hz, 0);
    EXPECT_EQ(s.mode, "");
    EXPECT_EQ(s.split, 2);
    auto freq = (*rig)->call<double>(RigQueue::General, kWaitLimit,
                                     [](RigThreadState& r) { return r.rig().get_freq(RIG_VFO_CURR); });
    ASSERT_TRUE(freq.ok()) << freq.error();
    EXPECT_EQ(*freq, 145e6);
    EXPECT_EQ(status_snapshot(**rig).updated, 0);  // poll 0: nothing polled meanwhile
    EXPECT_EQ(engine_rig(), nullptr);
}

TEST(RigHandle, OpenFailuresAreTheOpensText) {
    auto unknown = open_rig(setup_of(999999), kOpenLimit);
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error(), "Hamlib has no rig model 999999");
    auto no_cat = open_rig(setup_of(1), kOpenLimit);
    ASSERT_FALSE(no_cat.ok());
    EXPECT_EQ(no_cat.error(),
              "Hamlib Dummy: Hamlib has no CAT PTT for this model; key it by RTS or DTR (ptt.hamlib_ptt)");
}

TEST(RigHandle, PollsAtLeastFifthOfASecondApart) {
    auto rig = open_rig(setup_of(6, "", 0.1), kOpenLimit);
    ASSERT_TRUE(rig.ok()) << rig.error();
    double first = 0, second = 0;
    ASSERT_TRUE(wait_until([&] { return (first = copy_status((*rig)->shared()).updated) > 0; }));
    ASSERT_TRUE(wait_until([&] { return (second = copy_status((*rig)->shared()).updated) > first; }));
    EXPECT_GE(second - first, 0.19);
    RigStatus s = status_snapshot(**rig);
    EXPECT_EQ(s.freq_hz, 145e6);
    EXPECT_EQ(s.mode, "FM");
    EXPECT_EQ(s.width_hz, 15000);
    ASSERT_TRUE(s.age_s.has_value());
    EXPECT_GE(*s.age_s, 0);
    ASSERT_TRUE(s.slowest_read_ms.has_value());
}

// The open releases PTT by CAT, so the first poll, due at once, is held back
// next to that command; it is tried again every 50 ms, not a period later.
TEST(RigHandle, AGatedPollIsTriedAgainSoon) {
    double opening = wall_seconds();
    auto rig = open_rig(setup_of(6, "", 60), kOpenLimit);
    ASSERT_TRUE(rig.ok()) << rig.error();
    double first = 0;
    ASSERT_TRUE(wait_until([&] { return (first = copy_status((*rig)->shared()).updated) > 0; }, 30s));
    EXPECT_GE(first - opening, 0.25);
}

TEST(RigHandle, PttJobsGoFirstAndStillRunAfterClose) {
    auto opened = open_rig(setup_of(6), kOpenLimit);
    ASSERT_TRUE(opened.ok()) << opened.error();
    std::shared_ptr<RigHandle> rig = *opened;
    Latch latch;
    ASSERT_TRUE(rig->submit(latch.job()).ok());
    ASSERT_EQ(latch.entered.get_future().wait_for(kWaitLimit), std::future_status::ready);
    std::mutex mu;
    std::vector<std::string> order;
    auto note = [&](const std::string& what) {
        return [&, what](RigThreadState&) {
            std::lock_guard lock(mu);
            order.push_back(what);
        };
    };
    ASSERT_TRUE(rig->submit(note("general")).ok());
    ASSERT_TRUE(rig->submit_ptt(note("ptt")).ok());
    latch.release.set_value();
    ASSERT_TRUE(wait_until([&] {
        std::lock_guard lock(mu);
        return order.size() == 2;
    }));
    EXPECT_EQ(order, (std::vector<std::string>{"ptt", "general"}));

    // Closed while a job runs: the PTT job queued behind it still runs, the
    // general one is dropped and its caller hears that the rig is closed.
    order.clear();
    Latch second;
    ASSERT_TRUE(rig->submit(second.job()).ok());
    ASSERT_EQ(second.entered.get_future().wait_for(kWaitLimit), std::future_status::ready);
    ASSERT_TRUE(rig->submit_ptt(note("ptt after close")).ok());
    auto dropped = std::async(std::launch::async, [&] {
        return rig->call<int>(RigQueue::General, kWaitLimit, [](RigThreadState&) -> Result<int> { return 1; });
    });
    RigShared& shared = rig->shared();
    ASSERT_TRUE(wait_until([&] {
        MutexLock lock(shared.jobs_mu);
        return shared.jobs.size() == 1;
    }));
    auto closing = std::async(std::launch::async, [&] { rig->close(); });
    ASSERT_TRUE(wait_until([&] {
        MutexLock lock(shared.jobs_mu);
        return shared.closed;
    }));
    EXPECT_EQ(rig->submit(note("too late")).error(), "the rig is closed");
    second.release.set_value();
    closing.get();
    auto r = dropped.get();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "the rig is closed");
    EXPECT_EQ(order, (std::vector<std::string>{"ptt after close"}));
}

// rigctld serving the dummy rig, reached by Hamlib's network client with
// limits that outlast the short close limit of the tests.
struct NetRig {
    RigctldPeer peer;
    std::shared_ptr<RigHandle> rig;
    std::string start(double poll, std::chrono::milliseconds close_limit) {
        if (auto e = peer.start({"-P", "RIG"}); !e.empty()) return e;
        auto setup = setup_of(2, peer.address(), poll);
        setup.conf = {{"timeout", "8000"}, {"retry", "0"}};
        auto opened = open_rig(setup, kOpenLimit, RigHandleLimits{close_limit});
        if (!opened.ok()) return opened.error();
        rig = *opened;
        return "";
    }
};

TEST(RigHandle, AStuckRadioMissesTheDeadlineAndIsLeftRunningAtClose) {
    struct Case {
        bool keyed;
        std::string line;  // after "rig: {title}: "
    } cases[] = {
        {false, "the rig thread did not end within 0.5 s (a Hamlib call not returning): left running, port not closed"},
        {true,
         "the rig does not answer and was keyed: PTT release NOT confirmed, check the transmitter; its thread did not "
         "end within 0.5 s and is left running (port not closed)"},
    };
    for (const auto& c : cases) {
        NetRig net;
        ASSERT_EQ(net.start(0, 500ms), "");
        std::string title = net.rig->title();
        if (c.keyed) {
            auto keyed = net.rig->call<bool>(RigQueue::Ptt, kWaitLimit, [](RigThreadState& r) -> Result<bool> {
                TRY(rig_cmd_set_ptt(r, true, RigClock::now()));
                return true;
            });
            ASSERT_TRUE(keyed.ok()) << keyed.error();
        }
        net.peer.signal(SIGSTOP);
        auto stuck = net.rig->call<double>(RigQueue::General, 1s,
                                           [](RigThreadState& r) { return r.rig().get_freq(RIG_VFO_CURR); });
        ASSERT_FALSE(stuck.ok());
        EXPECT_EQ(stuck.error(), title + ": no answer within 1.0 s");
        log::Capture cap;
        auto start = RigClock::now();
        net.rig.reset();
        EXPECT_LT(RigClock::now() - start, 5s);
        EXPECT_TRUE(cap.contains("rig: " + title + ": " + c.line)) << c.keyed;
        net.peer.signal(SIGCONT);
        net.peer.stop();  // the thread's Hamlib call fails now, and the thread ends
    }
}

TEST(RigHandle, AGoneRadioFailsItsPollsWithOneWarning) {
    NetRig net;
    ASSERT_EQ(net.start(0.2, 5000ms), "");
    ASSERT_TRUE(wait_until([&] { return copy_status(net.rig->shared()).updated > 0; }));
    log::Capture cap;
    net.peer.stop();
    ASSERT_TRUE(wait_until([&] { return !copy_status(net.rig->shared()).ok; }));
    // Later polls fail too, and say nothing more.
    auto polled = rig_status_text(*net.rig);
    ASSERT_FALSE(polled.ok());
    RigStatus s = copy_status(net.rig->shared());
    EXPECT_EQ(polled.error(), s.error);
    EXPECT_FALSE(s.error.empty());
    std::vector<std::string> warnings;
    for (const auto& r : cap.records())
        if (r.level == log::Level::Warn && r.target == "corvane_audio::hamlib") warnings.push_back(r.message);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].rfind("rig: Hamlib NET rigctl does not answer: ", 0), 0u) << warnings[0];
}

// A PTT job queued while a poll reads the frequency: the frequency is
// stored, the mode read is skipped, and the PTT job runs next.
TEST(RigHandle, APttJobCutsAPollShort) {
    testing::register_tuning_clones();
    auto rig = open_rig(setup_of(testing::kSlowRead), kOpenLimit);
    ASSERT_TRUE(rig.ok()) << rig.error();
    (*rig)->shared().last_ptt_cmd.clear();
    int reads_before = testing::g_slow_reads;
    testing::g_hold_slow_reads = true;  // the read lasts until the PTT job is queued
    auto polled = std::async(std::launch::async, [&] { return rig_status_text(**rig); });
    EXPECT_TRUE(wait_until([&] { return testing::g_slow_reads > reads_before; }));
    std::atomic<bool> ran{false};
    auto queued = (*rig)->submit_ptt([&](RigThreadState&) { ran = true; });
    testing::g_hold_slow_reads = false;
    ASSERT_TRUE(queued.ok());
    auto r = polled.get();
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->freq_hz, 145e6);
    EXPECT_EQ(r->mode, "");
    EXPECT_TRUE(wait_until([&] { return ran.load(); }));
}

TEST(RigHandle, MeasuresTheRoundTrip) {
    auto rig = open_rig(setup_of(6), kOpenLimit);
    ASSERT_TRUE(rig.ok()) << rig.error();
    for (std::size_t count : {0u, 2u, 5u}) {
        auto rtt = measure_rtt(**rig, count);
        ASSERT_TRUE(rtt.ok()) << rtt.error();
        EXPECT_GE(*rtt, 0);
        EXPECT_DOUBLE_EQ(copy_status((*rig)->shared()).rtt_ms, *rtt * 1000);
    }
    // Well after the open's PTT release, the poll reads the mode too.
    (*rig)->shared().last_ptt_cmd.clear();
    auto polled = rig_status_text(**rig);
    ASSERT_TRUE(polled.ok()) << polled.error();
    EXPECT_EQ(polled->mode, "FM");
    EXPECT_EQ(polled->freq_hz, 145e6);
}

}  // namespace
}  // namespace corvane::audio
