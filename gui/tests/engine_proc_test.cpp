// `EngineProc` in-process with short deadlines, the stand-in engine as a real child.
#include "corvane/gui/engine_proc.hpp"

#include <gtest/gtest.h>

#include "proc_fixture.hpp"
#include "test_shell.hpp"

namespace corvane::gui {
namespace {

using nlohmann::json;
using testing::StandinDir;
using testing::wait_until;
using namespace std::chrono_literals;

// Returns every engine message so far in order, as a parsed copy made under the shell's lock. Each
// call starts from the beginning again, so callers must not add up results of several calls.
std::vector<json> engine_events(testing::FakeShell& shell) {
    std::lock_guard lock(shell.mu);
    std::vector<json> out;
    for (auto& [name, payload] : shell.events)
        if (name == "engine-msg") out.push_back(json::parse(payload));
    return out;
}

// Short times for the tests: a 300 ms quit deadline with a 10 ms poll. The forced wait stays at 10
// s, so a slow machine doesn't fail there. Only the watch period differs between tests.
EngineTimings quick(std::chrono::milliseconds watch = 50ms) {
    EngineTimings t;
    t.watch_period = watch;
    t.quit_deadline = 300ms;
    t.poll = 10ms;
    t.forced_wait = 10s;
    return t;
}

TEST(EngineProc, FoundEndedByAStatusQuerySendsNoExitEvent) {
    StandinDir d("corvane", "out bye\nexit 5\n");
    auto shell = std::make_shared<testing::FakeShell>();
    // The watcher looks late, so the query comes first even on a loaded machine.
    auto eng = std::make_shared<EngineProc>(quick(4s), LookupPlaces{});
    ASSERT_TRUE(eng->start(shell, d.exe.string(), "", 1).ok());
    // Asking is what finds the ended engine here, because the watcher first looks after 4 s.
    ASSERT_TRUE(wait_until([&] { return !eng->is_running(); }));
    auto s = eng->status();
    EXPECT_FALSE(s.running);
    EXPECT_FALSE(s.pid);
    // 4.5 s is half a second past the watcher's 4 s period, so an exit event from it would have
    // arrived by now.
    std::this_thread::sleep_for(4500ms);  // past the watcher's first look
    auto events = engine_events(*shell);
    EXPECT_EQ(std::count(events.begin(), events.end(), json{{"kind", "line"}, {"stream", "out"}, {"text", "bye"}}), 1);
    for (auto& e : events) EXPECT_NE(e["kind"], "exit");
}

TEST(EngineProc, AHungEngineIsEndedAtItsDeadlineAndTheGuardFollowsIt) {
    // This child doesn't end when asked to quit, so `stop()` has to run into its deadline and end
    // it by force.
    StandinDir d("corvane", "ignore-quit\n");
    auto shell = std::make_shared<testing::FakeShell>();
    auto eng = std::make_shared<EngineProc>(quick(), LookupPlaces{});
    auto s = eng->start(shell, d.exe.string(), "", 1);
    ASSERT_TRUE(s.ok()) << s.error();
    EXPECT_EQ(engine_busy_guard(*eng).error(), "the engine is running: the test goes through it");
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(eng->stop().ok());
    auto took = std::chrono::steady_clock::now() - t0;
    // At least 300 ms shows that the engine was given its full deadline to quit; under 5 s shows
    // that the forced end didn't use up its 10 s wait.
    EXPECT_GE(took, 300ms);
    EXPECT_LT(took, 5s);
    EXPECT_TRUE(testing::process_gone(static_cast<pid_t>(*s->pid)));
    EXPECT_TRUE(engine_busy_guard(*eng).ok());
    // Four watch periods of 50 ms, time for the watcher to report an exit if it wrongly took the
    // stop for one.
    std::this_thread::sleep_for(200ms);
    for (auto& e : engine_events(*shell)) EXPECT_NE(e["kind"], "exit");
}

TEST(EngineProc, MegabytesWithoutALineFeedArriveInBoundedLines) {
    // 8 MiB is 8388608 bytes, sent without a single line feed, so the reader has to cut the output
    // itself.
    constexpr long kBytes = 8L * 1024 * 1024;
    StandinDir d("corvane", "flood " + std::to_string(kBytes) + "\nexit 0\n");
    auto shell = std::make_shared<testing::FakeShell>();
    auto eng = std::make_shared<EngineProc>(quick(), LookupPlaces{});
    ASSERT_TRUE(eng->start(shell, d.exe.string(), "", 1).ok());
    long sum = 0;
    size_t longest = 0;
    // The exit may come before the last lines: wait for every byte.
    ASSERT_TRUE(wait_until([&] {
        // Both totals start from zero on each poll, since `engine_events` returns all events
        // again.
        sum = 0;
        longest = 0;
        for (auto& e : engine_events(*shell)) {
            if (e["kind"] != "line") continue;
            auto text = e["text"].get<std::string>();
            sum += static_cast<long>(text.size());
            longest = std::max(longest, text.size());
        }
        return sum >= kBytes;
    }));
    // The wait ends at `kBytes` or more; equality also rules out bytes that were doubled or added
    // at the cuts.
    EXPECT_EQ(sum, kBytes);
    EXPECT_LE(longest, kMaxOutputLine);
}

TEST(EngineProc, AnEngineGoneAtOnceMayBeReleasedByItsOwnStartAnswer) {
    StandinDir d("corvane", "exit 0\n");
    auto shell = std::make_shared<testing::FakeShell>();
    auto eng = std::make_shared<EngineProc>(quick(), LookupPlaces{});
    // Three rounds on one object show that a released engine can be started again. Each round
    // waits for the end, or the next start would meet one still running.
    for (int i = 0; i < 3; ++i) {
        auto s = eng->start(shell, d.exe.string(), "", 1);
        ASSERT_TRUE(s.ok()) << s.error();
        // Running with a pid, or already released: never one without the other.
        EXPECT_EQ(s->running, s->pid.has_value());
        ASSERT_TRUE(wait_until([&] { return !eng->is_running(); }));
    }
}

}  // namespace
}  // namespace corvane::gui
