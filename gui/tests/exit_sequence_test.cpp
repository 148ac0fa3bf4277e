#include "corvane/gui/exit_sequence.hpp"

#include <gtest/gtest.h>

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
    for (const auto& s : steps) names.push_back(s.name);
    EXPECT_EQ(names, (std::vector<std::string>{"release every push-to-talk", "stop the test tone",
                                               "stop the input preview", "stop the engine", "stop the observer"}));
}

TEST(ExitSequence, TheRegisteredReleaseRunsAndAFailingStepDoesNotStopTheNext) {
    std::vector<std::string> ran;
    set_release_all_ptt([&] {
        ran.push_back("ptt");
        throw std::runtime_error("the CM108 is gone");
    });
    auto steps = exit_steps(testing::fresh_states());
    steps.push_back({"last", [&] { ran.push_back("last"); }});
    log::Capture cap;
    run_exit_sequence(steps);
    set_release_all_ptt(nullptr);
    EXPECT_EQ(ran, (std::vector<std::string>{"ptt", "last"}));
    EXPECT_TRUE(cap.contains("exit: release every push-to-talk failed: the CM108 is gone"));
    EXPECT_TRUE(cap.contains("exit: done"));
}

TEST(ExitSequence, RunsWithNoPushToTalkRegistered) {
    set_release_all_ptt(nullptr);
    log::Capture cap;
    run_exit_sequence(exit_steps(testing::fresh_states()));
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
    EXPECT_EQ(journal->seen(), (std::vector<std::string>{"key 1", "key 0"}));
}

}  // namespace
}  // namespace corvane::gui
