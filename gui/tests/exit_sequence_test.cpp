/*
 * Checks the program's exit sequence: the order of the steps that exit_steps() builds, and how
 * run_exit_sequence() carries on past a step that throws. Push-to-talk is released first and once
 * more at the end, through the hook given to set_release_all_ptt() and through the registry of
 * opened lines. Hook and registry are shared by the whole process, and running the sequence also
 * shuts keying, so a test that runs it calls reopen_ptt_keying() afterwards.
 */
#include "corvane/gui/exit_sequence.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "corvane/audio/ptt/ptt.hpp"
#include "corvane/log/log.hpp"
#include "fake_ptt.hpp"
#include "test_shell.hpp"

namespace corvane::gui {
namespace {

TEST(ExitSequence, ReleasesPushToTalkFirstThenStopsToneInputEngineObserver) {
    auto states = testing::fresh_states();
    auto steps = exit_steps(states);
    std::vector<std::string> names;
    names.reserve(steps.size());
    for (const auto& s : steps) names.push_back(s.name);
    EXPECT_EQ(names, (std::vector<std::string>{"release every push-to-talk", "stop the test tone",
                                               "stop the input preview", "stop the engine", "stop the observer",
                                               "release every push-to-talk once more"}));
}

TEST(ExitSequence, TheRegisteredReleaseRunsAndAFailingStepDoesNotStopTheNext) {
    std::vector<std::string> ran;
    // The first and the last built step both run this hook, so it throws twice; `last` is appended
    // behind them, which gives ptt, ptt, last.
    set_release_all_ptt([&] {
        ran.push_back("ptt");
        throw std::runtime_error("the CM108 is gone");
    });
    auto steps = exit_steps(testing::fresh_states());
    steps.push_back({"last", [&] { ran.push_back("last"); }});
    log::Capture cap;
    run_exit_sequence(steps);
    // The hook refers to the local `ran`, so it must be cleared before this test returns.
    set_release_all_ptt(nullptr);
    audio::detail::reopen_ptt_keying();
    EXPECT_EQ(ran, (std::vector<std::string>{"ptt", "ptt", "last"}));
    EXPECT_TRUE(cap.contains("exit: release every push-to-talk failed: the CM108 is gone"));
    EXPECT_TRUE(cap.contains("exit: done"));
}

TEST(ExitSequence, RunsWithNoPushToTalkRegistered) {
    set_release_all_ptt(nullptr);
    log::Capture cap;
    run_exit_sequence(exit_steps(testing::fresh_states()));
    audio::detail::reopen_ptt_keying();
    EXPECT_TRUE(cap.contains("exit: stop the observer"));
    EXPECT_FALSE(cap.contains("failed"));
}

TEST(ExitSequence, ReleasesEveryKeyedPushToTalkOfTheRegistry) {
    set_release_all_ptt(nullptr);
    auto journal = std::make_shared<audio::testing::PttJournal>();
    auto keyed = audio::register_ptt(std::make_unique<audio::testing::FakePtt>(journal), 0);
    ASSERT_TRUE(keyed.ok());
    ASSERT_TRUE((*keyed)->key(true).ok());
    run_exit_sequence(exit_steps(testing::fresh_states()));
    EXPECT_FALSE((*keyed)->keyed());
    // Two steps release, yet one `key 0` is seen: the second finds the line already released and
    // sends nothing.
    EXPECT_EQ(journal->seen(), (std::vector<std::string>{"key 1", "key 0"}));
    audio::detail::reopen_ptt_keying();
}

// A test that goes on opening while the program ends (a slow rigctld, a
// radio's open) reaches its key during the later steps: it is refused before
// anything is sent. A release that failed at the first step is tried again
// by the last one.
TEST(ExitSequence, NothingKeysOnceTheExitHasBegunAndTheLastStepReleasesAgain) {
    set_release_all_ptt(nullptr);
    auto late_journal = std::make_shared<audio::testing::PttJournal>();
    auto late = audio::register_ptt(std::make_unique<audio::testing::FakePtt>(late_journal), 0);
    ASSERT_TRUE(late.ok());
    auto journal = std::make_shared<audio::testing::PttJournal>();
    auto failing = audio::register_ptt(std::make_unique<audio::testing::FakePtt>(journal), 0);
    ASSERT_TRUE(failing.ok());
    ASSERT_TRUE((*failing)->key(true).ok());
    // The first release sends its `key 0` and fails, so the line still counts as keyed and the
    // last step tries again.
    journal->fail_key_off = true;

    auto steps = exit_steps(testing::fresh_states());
    std::optional<IoStatus> refused;
    // Position 1 is straight after the first release: keying is already shut, and the second
    // release is still to come.
    steps.insert(steps.begin() + 1, ExitStep{"a test keys", [&] {
                                                 refused = (*late)->key(true);
                                                 journal->fail_key_off = false;  // the line answers again
                                             }});
    run_exit_sequence(steps);
    audio::detail::reopen_ptt_keying();

    // An empty optional would mean that the inserted step never ran, which is not the same as a
    // refusal.
    ASSERT_TRUE(refused.has_value());
    ASSERT_FALSE(refused->ok());
    EXPECT_EQ(refused->error(), audio::kKeyingEnded);
    EXPECT_EQ(late_journal->seen(), std::vector<std::string>{}) << "nothing sent";
    EXPECT_FALSE((*late)->keyed());
    EXPECT_EQ(journal->seen(), (std::vector<std::string>{"key 1", "key 0", "key 0"}));
    EXPECT_FALSE((*failing)->keyed());
}

}  // namespace
}  // namespace corvane::gui
