// Keying by CAT on the rig thread: the value each kind of radio is keyed
// with, retunes around a split by VFO, and releases that fail and are tried
// again, against the dummy rigs, clones of them and rigctld.
#include "corvane/audio/rig/rig_ptt.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>

#include "corvane/log/log.hpp"
#include "corvane/testing/temp_dir.hpp"
#include "rig_test_support.hpp"
#include "rigctld_peer.hpp"

namespace corvane::audio {
namespace {

using namespace testing;
using hamlib_binding::testing::RigctldPeer;

// Keys or releases through the PTT queue, not the general one that on_rig() uses. The time is
// taken before the job is queued, so it includes any wait for the rig thread. The job has to
// return a value, so success travels as true and is turned back into a plain Status.
Status key(RigHandle& rig, bool on) {
    auto queued = RigClock::now();
    auto r = rig.call<bool>(RigQueue::Ptt, kJobLimit, [on, queued](RigThreadState& o) -> Result<bool> {
        TRY(rig_cmd_set_ptt(o, on, queued));
        return true;
    });
    if (!r.ok()) return fail(r.error());
    return {};
}

// Asks the radio itself, so the tests can compare its state with what the shared status claims.
Result<std::int32_t> ptt_of(RigHandle& rig) {
    return on_rig<std::int32_t>(rig, [](RigThreadState& o) { return o.rig().get_ptt(RIG_VFO_CURR); });
}

// A failed read gives -1, which equals none of the frequencies the tests expect.
double freq_of(RigHandle& rig) {
    return on_rig<double>(rig, [](RigThreadState& o) { return o.rig().get_freq(RIG_VFO_CURR); }).value_or(-1);
}

TEST(CatKeying, KeysWithTheValueTheModelTakes) {
    // What rigctld is sent shows in its own log: Hamlib's network client reads
    // any keyed state back as 1.
    corvane::testing::TempDir dir("corvane-ptt");
    ASSERT_TRUE(dir.ok());
    std::string log_path = (dir.path() / "rigctld.log").string();
    RigctldPeer peer;
    // An empty text means the daemon started. "-P RIG" makes it key by CAT, and the five v's raise
    // its log level so that the PTT calls are written.
    ASSERT_EQ(peer.start({"-P", "RIG", "-vvvvv"}, log_path), "");
    // Reads the whole log again on each call and takes the last match, because earlier cases leave
    // their own lines in the same file. Without a match it gives -1, which is no PTT value.
    auto last_sent = [&]() -> std::int32_t {
        std::ifstream in(log_path, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        static const std::string mark = "rigctl_set_ptt: ptt=";
        auto at = text.rfind(mark);
        return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + mark.size());
    };
    // The audio source matters only where the model can tell microphone from data: model 6 gets
    // plain ON for both, while model 2 gets a different value for each.
    struct Case {
        const char* what;
        std::uint32_t model;
        bool data_source;
        std::int32_t value;
    } cases[] = {
        {"PTT by CAT, data", 6, true, RIG_PTT_ON},
        {"PTT by CAT, microphone", 6, false, RIG_PTT_ON},
        {"microphone or data, data", 2, true, RIG_PTT_ON_DATA},
        {"microphone or data, microphone", 2, false, RIG_PTT_ON_MIC},
    };
    for (const auto& c : cases) {
        RigSetup s = setup_of(c.model, c.model == 2 ? peer.address() : "");
        s.data_source = c.data_source;
        auto rig = open_rig(s, kOpenLimit);
        ASSERT_TRUE(rig.ok()) << rig.error();
        ASSERT_TRUE(key(**rig, true).ok()) << c.what;
        // Model 2 is the network client, so its value is looked up in the daemon's log. Model 6
        // can be read back directly.
        EXPECT_EQ(c.model == 2 ? last_sent() : ptt_of(**rig).value_or(-1), c.value) << c.what;
        RigStatus keyed = copy_status((*rig)->shared());
        EXPECT_TRUE(keyed.keyed);
        EXPECT_TRUE(keyed.key_ms.has_value());
        ASSERT_TRUE(key(**rig, false).ok()) << c.what;
        EXPECT_EQ(c.model == 2 ? last_sent() : ptt_of(**rig).value_or(-1), RIG_PTT_OFF) << c.what;
        RigStatus released = copy_status((*rig)->shared());
        EXPECT_FALSE(released.keyed);
        EXPECT_TRUE(released.release_ms.has_value());
        EXPECT_TRUE((*rig)->shared().last_ptt_cmd.get().has_value());
    }
    peer.stop();
}

TEST(CatKeying, OneFailureIsTriedAgain) {
    register_tuning_clones();
    for (bool on : {true, false}) {
        auto rig = open_rig(setup_of(kPttFailing), kOpenLimit);
        ASSERT_TRUE(rig.ok()) << rig.error();
        // The radio must be keyed before the failure is armed, or this first keying would use it
        // up and the release would meet none.
        if (!on) {
            ASSERT_TRUE(key(**rig, true).ok());
        }
        // The clone's set_ptt fails once with an I/O error and then works, so just one retry is
        // enough.
        g_ptt_failures_left = 1;
        log::Capture cap;
        EXPECT_TRUE(key(**rig, on).ok()) << on;
        RigStatus s = copy_status((*rig)->shared());
        EXPECT_TRUE(s.ok);
        EXPECT_EQ(s.keyed, on);
        // A release that succeeds on the second attempt must not leave an error in the log.
        EXPECT_FALSE(cap.contains("PTT release failed"));
        if (on) {
            ASSERT_TRUE(key(**rig, false).ok());
        }
    }
}

TEST(CatKeying, AReleaseToAGoneRadioFailsOnceKeyedStaysSet) {
    RigctldPeer peer;
    ASSERT_EQ(peer.start({"-P", "RIG"}), "");
    RigSetup s = setup_of(2, peer.address());
    // Without Hamlib's own retries and with a 2000 ms timeout, a call to the stopped daemon fails
    // in bounded time.
    s.conf = {{"timeout", "2000"}, {"retry", "0"}};
    auto rig = open_rig(s, kOpenLimit);
    ASSERT_TRUE(rig.ok()) << rig.error();
    ASSERT_TRUE(key(**rig, true).ok());
    // Stopped only after keying, so that the release is the first command to find nobody there.
    peer.stop();
    log::Capture cap;
    auto released = key(**rig, false);
    ASSERT_FALSE(released.ok());
    RigStatus st = copy_status((*rig)->shared());
    EXPECT_FALSE(st.ok);
    // The release was never confirmed, so the radio may still be transmitting and the status has
    // to keep saying so.
    EXPECT_TRUE(st.keyed);
    EXPECT_EQ(st.error, released.error());
    std::vector<std::string> lines;
    for (const auto& r : cap.records())
        if (r.level == log::Level::Error && r.message.rfind("rig: PTT release failed: ", 0) == 0)
            lines.push_back(r.message);
    // However many attempts were made, the failure is logged once, with the same text that the
    // caller receives.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "rig: PTT release failed: " + released.error());
    (*rig)->shared().with_status([](RigStatus& x) { x.keyed = false; });  // the radio is gone: nothing to release
}

TEST(CatKeying, SplitByVfoRetunesAroundEachTransmission) {
    register_tuning_clones();
    // Quick: keyed on the transmit frequency, back on receive after.
    {
        RigSetup s = setup_of(kDummyByCat);
        // Receive is 14.1 MHz and transmit 14.2 MHz on one VFO, so keying must move the frequency
        // up and releasing must move it back.
        s.split = SplitPlan{14.1e6, 14.2e6, kVfoCurrent, SplitKind::Vfo};
        auto rig = open_rig(s, kOpenLimit);
        ASSERT_TRUE(rig.ok()) << rig.error();
        ASSERT_TRUE(key(**rig, true).ok());
        EXPECT_EQ(freq_of(**rig), 14.2e6);
        EXPECT_TRUE(copy_status((*rig)->shared()).retune_ms.has_value());
        ASSERT_TRUE(key(**rig, false).ok());
        EXPECT_EQ(freq_of(**rig), 14.1e6);
    }
    // 300 ms a retune: not keyed, back on receive, the status as it was.
    RigSetup s = setup_of(kSlowRetune);
    // This clone sleeps 300 ms in each set_freq, which is over the 250 ms limit, so keying is
    // refused after the retune and the frequency has to be restored.
    s.split = SplitPlan{14.1e6, 14.2e6, kVfoCurrent, SplitKind::Vfo};
    auto rig = open_rig(s, kOpenLimit);
    ASSERT_TRUE(rig.ok()) << rig.error();
    RigStatus before = copy_status((*rig)->shared());
    auto keyed = key(**rig, true);
    ASSERT_FALSE(keyed.ok());
    // The measured time varies from run to run, so the pattern accepts any number of milliseconds.
    EXPECT_TRUE(
        std::regex_match(keyed.error(), std::regex(R"(split: retune to TX took \d+ ms \(over 250 ms\): not keyed)")))
        << keyed.error();
    EXPECT_NE(ptt_of(**rig).value_or(-1), RIG_PTT_ON);
    EXPECT_EQ(freq_of(**rig), 14.1e6);
    // A refused keying is not a fault of the radio: the status fields stay as they were, and the
    // slow retune time is not recorded either.
    RigStatus after = copy_status((*rig)->shared());
    EXPECT_EQ(after.keyed, before.keyed);
    EXPECT_EQ(after.ok, before.ok);
    EXPECT_EQ(after.error, before.error);
    EXPECT_EQ(after.retune_ms, before.retune_ms);
}

}  // namespace
}  // namespace corvane::audio
