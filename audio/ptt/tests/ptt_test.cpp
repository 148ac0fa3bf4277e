// The registered wrapper, its watchdog and the release of every push-to-talk.
#include "corvane/audio/ptt/ptt.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "corvane/log/log.hpp"
#include "fake_ptt.hpp"

namespace corvane::audio {
namespace {

using namespace std::chrono_literals;
using testing::FakePtt;
using testing::PttJournal;

// The fake writes its calls to the journal and the test keeps its own share of it, so they can
// still be read after ptt is reset and the fake is gone.
struct Registered {
    std::shared_ptr<PttJournal> journal = std::make_shared<PttJournal>();
    std::shared_ptr<WatchedPtt> ptt;
};

// The watchdog logs after it lets go of the lock: its line may follow the
// release a moment later.
bool logged(const log::Capture& logs, std::string_view text) {
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!logs.contains(text) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(2ms);
    return logs.contains(text);
}

// A max of 0 sets no limit: no watchdog runs, and the test alone decides when a release comes. The
// check inside is EXPECT because gtest's ASSERT cannot be used in a function that returns a value.
Registered make(double max, PttReleaseCallback cb = nullptr) {
    Registered r;
    auto w = register_ptt(std::make_unique<FakePtt>(r.journal), max, std::move(cb));
    EXPECT_TRUE(w.ok());
    r.ptt = std::move(w).value();
    return r;
}

TEST(WatchedPtt, ForwardsEveryOperationAndAddsTheLimitToTheDescription) {
    auto limited = make(30);
    EXPECT_EQ(limited.ptt->describe(), "fake on test (lead 0.050 s, tail 0.020 s), max 30 s");
    EXPECT_EQ(limited.ptt->lead(), 0.05);
    EXPECT_EQ(limited.ptt->tail(), 0.02);
    EXPECT_EQ(limited.ptt->latency(), 0.004);
    EXPECT_EQ(*limited.ptt->status(), "fake status");
    limited.ptt->note_key_at(1700000000.5);
    limited.ptt->note_release_at(1700000002.5);
    EXPECT_EQ(limited.journal->seen(),
              (std::vector<std::string>{"status", "key at 1700000000", "release at 1700000002"}));

    EXPECT_EQ(make(0.5).ptt->describe(), "fake on test (lead 0.050 s, tail 0.020 s), max 0.5 s");
    EXPECT_EQ(make(0).ptt->describe(), "fake on test (lead 0.050 s, tail 0.020 s)");
    EXPECT_EQ(make(std::nan("")).ptt->describe(), "fake on test (lead 0.050 s, tail 0.020 s)");
}

TEST(WatchedPtt, KeyedStateFollowsTheInnerResults) {
    struct Step {
        bool on;
        bool inner_fails;
        bool keyed_after;
        const char* why;
        bool unanswered = false;
    };
    // The rows run in order on one push-to-talk, each starting from the state the row before left:
    // the failed release in the fourth leaves the line keyed because the second had keyed it.
    const Step steps[] = {
        {true, true, false, "a failed key of a released line leaves it unwatched"},
        {true, false, true, "a key that worked is watched"},
        {true, false, true, "a second key keeps the first time"},
        {false, true, true, "a release that failed stays watched, the line may still be keyed"},
        {false, false, false, "a release that worked ends the watch"},
        {true, true, true, "a key sent but not answered may have keyed: watched", true},
        {false, false, false, "and released like one that worked"},
    };
    auto r = make(0);
    for (const auto& s : steps) {
        r.journal->key_on_unanswered = s.unanswered;
        (s.on ? r.journal->fail_key_on : r.journal->fail_key_off) = s.inner_fails;
        auto out = r.ptt->key(s.on);
        EXPECT_EQ(out.ok(), !s.inner_fails) << s.why;
        if (s.inner_fails) {
            EXPECT_EQ(out.error(), "the line is gone") << s.why;
        }
        // Checked apart from the result, since the two can disagree: an unanswered key returns an
        // error and still counts as keyed.
        EXPECT_EQ(r.ptt->keyed(), s.keyed_after) << s.why;
    }
}

TEST(WatchedPtt, DroppingAKeyedOneReleasesItBeforeTheMethodGoes) {
    auto r = make(0);
    ASSERT_TRUE(r.ptt->key(true).ok());
    r.ptt.reset();
    EXPECT_EQ(r.journal->seen(), (std::vector<std::string>{"key 1", "key 0", "drop"}));

    auto idle = make(0);
    idle.ptt.reset();
    EXPECT_EQ(idle.journal->seen(), (std::vector<std::string>{"drop"}));
}

// A line whose release did not work when its owner let go may still be
// keyed: it stays registered, so the failure hook and the exit still release
// it, and the method is dropped only once that has worked.
TEST(WatchedPtt, DroppingOneWhoseReleaseFailsKeepsItRegisteredUntilAReleaseWorks) {
    auto r = make(0);
    ASSERT_TRUE(r.ptt->key(true).ok());
    r.journal->fail_key_off = true;
    r.ptt.reset();
    EXPECT_EQ(r.journal->seen(), (std::vector<std::string>{"key 1", "key 0"})) << "not dropped";
    r.journal->fail_key_off = false;
    release_all_ptts_before(std::chrono::steady_clock::now() + 10s);
    EXPECT_EQ(r.journal->seen(), (std::vector<std::string>{"key 1", "key 0", "key 0"}));
}

TEST(WatchedPtt, WithWatchdogAnUnreleasedOneIsRetriedAndThenLetGo) {
    // With a limit of 0.05 s the watchdog checks every 5 ms. Once more than 50 ms have passed
    // since the key it releases the line, calls forget_unreleased and gives up its own share at
    // the end of that round, which brings the "drop". The next weak.lock() then fails and the
    // thread ends.
    auto r = make(0.05);
    ASSERT_TRUE(r.ptt->key(true).ok());
    r.journal->fail_key_off = true;
    r.ptt.reset();
    // Cleared only after the reset, so that the release made by the drop fails and the watchdog's
    // retry works.
    r.journal->fail_key_off = false;
    EXPECT_TRUE(r.journal->wait_for([](const auto& c) { return !c.empty() && c.back() == "drop"; }))
        << "released by its watchdog, then dropped";
}

TEST(ReleaseAll, TheSignalPathReleasesEveryKeyedOne) {
    auto keyed = make(0);
    auto idle = make(0);
    ASSERT_TRUE(keyed.ptt->key(true).ok());
    release_all_ptts_in_signal();
    EXPECT_FALSE(keyed.ptt->keyed());
    EXPECT_EQ(keyed.journal->seen(), (std::vector<std::string>{"key 1", "key 0"}));
    EXPECT_EQ(idle.journal->seen(), std::vector<std::string>{});
}

TEST(Watchdog, PeriodIsATwentiethOfTheLimitWithinItsBounds) {
    struct Case {
        double max;
        std::chrono::nanoseconds period;
    };
    // A twentieth of 30 s is 1.5 s, cut to the upper bound of 100 ms; 2 s gives exactly that bound
    // and 1 s gives 50 ms. For 0.05 s it would be 2.5 ms, raised to the lower bound of 5 ms.
    const Case cases[] = {{30, 100ms}, {2, 100ms}, {1, 50ms}, {0.5, 25ms}, {0.05, 5ms}, {0.001, 5ms}};
    for (const auto& c : cases) EXPECT_EQ(watchdog_period(c.max), c.period) << c.max;
}

TEST(Watchdog, ReleasesALineKeyedTooLongOnceAndWarns) {
    log::Capture logs;
    // The callback runs on the watchdog's thread, hence the lock. Both objects are declared before
    // r, so they are destroyed after it and outlive the last callback.
    std::mutex mu;
    std::vector<std::pair<double, bool>> callbacks;
    auto r = make(0.2, [&](double max, bool released) {
        std::lock_guard lock(mu);
        callbacks.emplace_back(max, released);
    });
    // Taken before the key, so that the measured time includes the watchdog's own and cannot come
    // out below the limit.
    auto keyed_at = std::chrono::steady_clock::now();
    ASSERT_TRUE(r.ptt->key(true).ok());
    ASSERT_TRUE(r.journal->wait_for([](const auto& c) { return c.size() >= 2; }));
    auto released_after = std::chrono::steady_clock::now() - keyed_at;
    EXPECT_GE(released_after, 200ms);
    EXPECT_EQ(r.journal->seen(), (std::vector<std::string>{"key 1", "key 0"}));
    EXPECT_FALSE(r.ptt->keyed());
    ASSERT_TRUE(
        logged(logs, "ptt: keyed longer than 0.2 s (ptt.max): released fake on test (lead 0.050 s, tail 0.020 s)"));
    for (const auto& rec : logs.records())
        if (rec.message.rfind("ptt: keyed longer", 0) == 0) {
            EXPECT_EQ(rec.level, log::Level::Warn);
            EXPECT_EQ(rec.target, "corvane_audio::ptt");
        }
    auto called = [&] {
        std::lock_guard lock(mu);
        return callbacks;
    };
    // The watchdog calls back after writing its log line, so having seen the line does not mean
    // the call has been made.
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (called().empty() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(2ms);
    EXPECT_EQ(called(), (std::vector<std::pair<double, bool>>{{0.2, true}}));

    // Released once per keying: nothing more while it stays released...
    std::this_thread::sleep_for(400ms);
    // The 400 ms cover about 40 checks at the 10 ms period of a 0.2 s limit. They find no keyed
    // time, as the successful release cleared it.
    EXPECT_EQ(r.journal->times("key 0"), 1u);
    // ...and a new key is watched again.
    ASSERT_TRUE(r.ptt->key(true).ok());
    EXPECT_TRUE(r.journal->wait_for([](const auto& c) { return std::count(c.begin(), c.end(), "key 0") == 2; }));
}

// The callback may use what the owner of the push-to-talk owns: dropping it
// waits for a callback under way, and none comes after.
TEST(Watchdog, NoCallbackOutlivesThePushToTalk) {
    auto state = std::make_shared<std::atomic<int>>(0);  // 1: callback running, 2: it returned
    auto r = make(0.05, [state](double, bool) {
        state->store(1);
        std::this_thread::sleep_for(300ms);
        state->store(2);
    });
    ASSERT_TRUE(r.ptt->key(true).ok());
    // The reset has to meet a running callback; without this wait it could come before the limit
    // has passed and prove nothing.
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (state->load() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    ASSERT_EQ(state->load(), 1);
    // The watchdog holds callback_mu throughout the call and tests dropped under it. The reset may
    // return only after the callback has stored 2, which is why the next check does not wait.
    r.ptt.reset();
    EXPECT_EQ(state->load(), 2) << "the push-to-talk went while its callback still ran";
}

TEST(Watchdog, ALineReleasedInTimeIsLeftAlone) {
    auto r = make(0.3);
    ASSERT_TRUE(r.ptt->key(true).ok());
    ASSERT_TRUE(r.ptt->key(false).ok());
    // Well past the 0.3 s limit: a watchdog still counting from the key would have added a second
    // "key 0" by now.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(r.journal->seen(), (std::vector<std::string>{"key 1", "key 0"}));
}

TEST(Watchdog, AReleaseThatFailsIsRetriedUntilItWorksAndLogged) {
    log::Capture logs;
    std::atomic<int> failed{0}, worked{0};
    auto r = make(0.1, [&](double, bool released) { (released ? worked : failed)++; });
    // Set before the key so that the watchdog's first release already fails. With a 0.1 s limit it
    // tries again every 5 ms; the error line comes at the first failure and then at most once a
    // second, while the callback is told of each try.
    r.journal->fail_key_off = true;
    ASSERT_TRUE(r.ptt->key(true).ok());
    ASSERT_TRUE(r.journal->wait_for([](const auto& c) { return std::count(c.begin(), c.end(), "key 0") >= 3; }))
        << "the watchdog gave up after a failed release";
    EXPECT_TRUE(r.ptt->keyed()) << "a line whose release failed must stay watched";
    EXPECT_TRUE(logged(logs, "ptt: keyed longer than 0.1 s (ptt.max): release failed: the line is gone"));
    EXPECT_EQ(worked.load(), 0);
    EXPECT_GE(failed.load(), 3);

    r.journal->fail_key_off = false;
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (r.ptt->keyed() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    EXPECT_FALSE(r.ptt->keyed());
    EXPECT_TRUE(logged(logs, "ptt: keyed longer than 0.1 s (ptt.max): released fake on test"));
    // The keyed time is cleared before the watchdog logs and calls back, so the count needs its
    // own wait. It stops at 1 because later checks find nothing keyed.
    auto deadline2 = std::chrono::steady_clock::now() + 10s;
    while (worked.load() == 0 && std::chrono::steady_clock::now() < deadline2) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(worked.load(), 1);
}

TEST(Watchdog, NoLimitMeansNoWatchdogButTheRegistryStillReleases) {
    auto r = make(0);
    ASSERT_TRUE(r.ptt->key(true).ok());
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(r.ptt->keyed());
    release_all_ptts();
    EXPECT_FALSE(r.ptt->keyed());
    EXPECT_EQ(r.journal->seen(), (std::vector<std::string>{"key 1", "key 0"}));
}

// Whether a thread of this process carries the watchdog's kernel name.
bool watchdog_thread_alive() {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        // The name has 15 characters, the most Linux keeps for a thread; a longer one would not
        // fit. A thread that ends before its comm is read leaves name empty, which does not match.
        if (name == "corvane-ptt-dog") return true;
    }
    return false;
}

TEST(Watchdog, EndsOnceThePushToTalkIsGone) {
    auto r = make(0.1);
    auto started = std::chrono::steady_clock::now() + 10s;  // the thread names itself once it runs
    while (!watchdog_thread_alive() && std::chrono::steady_clock::now() < started) std::this_thread::sleep_for(1ms);
    // Without this the final check would also pass if no watchdog had ever started. The search
    // covers the whole process by name, so a watchdog left from another test counts too.
    ASSERT_TRUE(watchdog_thread_alive());
    r.ptt.reset();
    EXPECT_EQ(r.journal->seen(), std::vector<std::string>{"drop"}) << "the watchdog keeps no share between checks";
    // The thread sleeps through the reset and learns of it at its next wake, one 5 ms period later
    // at most besides scheduling, when weak.lock() yields nothing.
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (watchdog_thread_alive() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    EXPECT_FALSE(watchdog_thread_alive());
}

TEST(ReleaseAll, SkipsAPushToTalkInUseAndReleasesTheOthers) {
    auto busy = make(0);
    auto idle = make(0);
    auto released = make(0);
    ASSERT_TRUE(busy.ptt->key(true).ok());
    ASSERT_TRUE(idle.ptt->key(true).ok());

    // A thread stuck inside busy's key holds its lock while the release runs.
    std::atomic<bool> inside{false}, let_go{false};
    class Stuck : public FakePtt {
    public:
        Stuck(std::shared_ptr<PttJournal> j, std::atomic<bool>& in, std::atomic<bool>& go)
            : FakePtt(std::move(j)), in_(in), go_(go) {}
        // The wrapper holds this push-to-talk's lock while the inner status runs, so blocking here
        // keeps it in use for as long as the test wants.
        IoResult<std::string> status() override {
            in_ = true;
            while (!go_) std::this_thread::sleep_for(1ms);
            return std::string("stuck");
        }

    private:
        std::atomic<bool>& in_;
        std::atomic<bool>& go_;
    };
    auto stuck_journal = std::make_shared<PttJournal>();
    auto stuck = *register_ptt(std::make_unique<Stuck>(stuck_journal, inside, let_go), 0);
    ASSERT_TRUE(stuck->key(true).ok());
    std::thread holder([&] { (void)stuck->status(); });
    while (!inside) std::this_thread::sleep_for(1ms);

    // Has to return while the holder is still blocked: let_go is set only afterwards, so a release
    // that waited for the lock would hang the test.
    release_all_ptts();
    let_go = true;
    holder.join();

    EXPECT_FALSE(busy.ptt->keyed());
    EXPECT_FALSE(idle.ptt->keyed());
    EXPECT_TRUE(stuck->keyed()) << "the held one is skipped, not waited for";
    EXPECT_EQ(released.journal->seen(), std::vector<std::string>{}) << "a released one is not touched";
}

TEST(ReleaseAll, TheExitReleaseWaitsForAKeyUnderWay) {
    // status() here holds the lock for a while, as a slow rigctld exchange would.
    class Slow : public FakePtt {
    public:
        Slow(std::shared_ptr<PttJournal> j, std::atomic<bool>& in) : FakePtt(std::move(j)), in_(in) {}
        IoResult<std::string> status() override {
            // Set from inside the call, so the main thread goes on only once the lock is held.
            in_ = true;
            std::this_thread::sleep_for(300ms);
            return std::string("slow");
        }

    private:
        std::atomic<bool>& in_;
    };
    std::atomic<bool> inside{false};
    auto journal = std::make_shared<PttJournal>();
    auto slow = *register_ptt(std::make_unique<Slow>(journal, inside), 0);
    ASSERT_TRUE(slow->key(true).ok());
    std::thread user([&] { (void)slow->status(); });
    while (!inside) std::this_thread::sleep_for(1ms);
    // Unlike release_all_ptts, which skips a lock in use, this waits for it up to the deadline.
    // The 10 s far exceed the 300 ms of the status call, so the line must end up released.
    release_all_ptts_before(std::chrono::steady_clock::now() + 10s);
    user.join();
    EXPECT_FALSE(slow->keyed());
    EXPECT_EQ(journal->seen(), (std::vector<std::string>{"key 1", "key 0"}));
}

}  // namespace
}  // namespace corvane::audio
