// The one-shot reply channel: the first send or close counts, a waiter hears
// which within its deadline, also when the other side acts from another thread.
#include "corvane/oneshot.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "corvane/guarded.hpp"

namespace corvane {
namespace {

using namespace std::chrono_literals;

TEST(Oneshot, TheFirstSendOrCloseCounts) {
    enum Step { Send, Close };
    // The steps run in order on a fresh channel before anyone waits, so the first one decides the
    // outcome.
    struct Case {
        std::vector<std::pair<Step, std::string>> steps;
        OneshotWait want;
        std::optional<std::string> value;
    };
    const Case cases[] = {
        {{{Send, "a"}}, OneshotWait::Got, "a"},
        {{{Close, ""}}, OneshotWait::Closed, std::nullopt},
        {{}, OneshotWait::TimedOut, std::nullopt},
        {{{Send, "a"}, {Send, "b"}}, OneshotWait::Got, "a"},
        {{{Send, "a"}, {Close, ""}}, OneshotWait::Got, "a"},
        {{{Close, ""}, {Send, "a"}}, OneshotWait::Closed, std::nullopt},
    };
    for (const auto& c : cases) {
        Oneshot<std::string> shot;
        for (const auto& [step, text] : c.steps) {
            if (step == Send) shot.send(text);
            else shot.close();
        }
        std::optional<std::string> got;
        // Only the case without steps has to sit out the 20 ms; the others are settled before the
        // wait starts.
        EXPECT_EQ(shot.wait_until(std::chrono::steady_clock::now() + 20ms, got), c.want);
        // Unless the wait reports Got, the output must stay empty.
        EXPECT_EQ(got, c.value);
    }
}

TEST(Oneshot, AWaiterHearsASendFromAnotherThread) {
    // Shared ownership keeps the channel alive for whichever thread uses it last.
    auto shot = std::make_shared<Oneshot<int>>();
    std::thread sender([shot] {
        std::this_thread::sleep_for(20ms);
        shot->send(7);
    });
    std::optional<int> got;
    // The limit is far above the sender's 20 ms delay, so a slow machine does not turn this into a
    // time-out.
    EXPECT_EQ(shot->wait_until(std::chrono::steady_clock::now() + 20s, got), OneshotWait::Got);
    EXPECT_EQ(got, 7);
    sender.join();
}

TEST(Guarded, StepsUnderTheLockAreNotLost) {
    Guarded<int> count(0);
    std::vector<std::thread> threads;
    threads.reserve(4);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            // The increment is a read and a write; without one lock around both, threads would
            // overwrite each other's steps and the total would fall below 4 * 10000.
            for (int i = 0; i < 10000; ++i) count.with([](int& v) { ++v; });
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(count.get(), 40000);
    count.set(3);
    // with passes on what the function returns: 3 * 2 = 6.
    EXPECT_EQ(count.with([](int& v) { return v * 2; }), 6);
}

}  // namespace
}  // namespace corvane
