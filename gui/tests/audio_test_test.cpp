// The audio test panel in-process, with a recording push-to-talk in place of
// a device, playing on the private PulseAudio server's null sink.
#include <gtest/gtest.h>

#include <future>
#include <regex>

#include "corvane/gui/audio_test_panel.hpp"
#include "corvane/gui/test_ptt.hpp"
#include "corvane/socket.hpp"
#include "fake_ptt.hpp"
#include "pulse_suite.hpp"
#include "rigctld_peer.hpp"
#include "test_shell.hpp"

namespace corvane::gui {
namespace {

using audio::testing::FakePtt;
using audio::testing::PttJournal;

// An AudioTest whose builder counts its calls and hands out a FakePtt that writes to the journal.
// The builder reaches both through this, so they are declared before audio and outlive it.
struct Panel {
    std::shared_ptr<PttJournal> journal = std::make_shared<PttJournal>();
    std::atomic<int> builds{0};
    std::shared_ptr<testing::FakeShell> shell = std::make_shared<testing::FakeShell>();
    AudioTest audio{AudioTestTimings{}, nullptr, [this](const host::Config&) -> Result<std::shared_ptr<audio::Ptt>> {
                        ++builds;
                        return std::shared_ptr<audio::Ptt>(std::make_shared<FakePtt>(journal));
                    }};
    host::Config config;

    Panel() {
        config.audio.output = "corvane_tx";
        // The builder above ignores the configuration, so no serial port is ever opened.
        config.ptt.method = "serial";
    }
    // Amplitude 1 is said as 0.0 dBFS in the answer. The call returns only when the tone is over,
    // so a test that needs it playing makes the call on another thread.
    Result<std::string> tone(double secs, bool ptt) { return audio.start_tone(shell, config, {secs, 1.0f, ptt}); }
};

// Polls every 5 ms for up to 20 s. No lock is held while cond runs, so a condition on shared state
// takes its own.
bool wait_until(const std::function<bool()>& cond) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class AudioPanel : public audio::testing::PulseSuite {};

TEST_F(AudioPanel, ARunningTestIsFoundBeforeAnyPushToTalkIsBuilt) {
    Panel p;
    {
        // The guard holds the panel for as long as it lives, although nothing plays. Both starts
        // must be refused on that alone, before the builder is called.
        auto guard = p.audio.ensure_idle();
        ASSERT_TRUE(guard.ok());
        EXPECT_EQ(p.tone(1, true).error(), "a test is already running");
        EXPECT_EQ(p.audio.ptt_test(p.config, 1).error(), "a test is already running");
        EXPECT_EQ(p.builds, 0);
    }
    // Runs on its own thread because the call lasts as long as the tone; "key 1" in the journal
    // tells that this tone now has the panel.
    auto first = std::async(std::launch::async, [&] { return p.tone(10, true); });
    ASSERT_TRUE(p.journal->wait_for(
        [](const auto& calls) { return std::find(calls.begin(), calls.end(), "key 1") != calls.end(); }));
    EXPECT_EQ(p.tone(1, true).error(), "a test is already running");
    EXPECT_EQ(p.audio.ptt_test(p.config, 1).error(), "a test is already running");
    EXPECT_EQ(p.builds, 1);
    EXPECT_EQ(p.journal->times("key 0"), 0u) << "the refused starts took the running key down";
    p.audio.stop_tone();
    auto said = first.get();
    ASSERT_TRUE(said.ok()) << said.error();
    EXPECT_NE(said->find("dBFS with PTT"), std::string::npos) << *said;
    EXPECT_FALSE(p.audio.tone_running());
    // The panel is free again: the push-to-talk test builds its own.
    auto tested = p.audio.ptt_test(p.config, 0.2);
    ASSERT_TRUE(tested.ok()) << tested.error();
    // One for the tone and one for the test just run; the refused starts in between built nothing.
    EXPECT_EQ(p.builds, 2);
}

TEST_F(AudioPanel, TheAnswerTellsHowPushToTalkTookPart) {
    struct Case {
        const char* method;
        bool ptt;
        bool refuse_key;
        std::string tail;
    } cases[] = {
        {"serial", true, false, "with PTT"},
        {"serial", true, true, "without PTT (key: the line is gone)"},
        {"serial", false, false, "without PTT"},
    };
    for (const auto& c : cases) {
        // A fresh panel for each row, since the journal and its refusal setting would carry over.
        Panel p;
        p.config.ptt.method = c.method;
        p.journal->fail_key_on = c.refuse_key;
        // A refused key does not fail the tone: it is still a success, with the reason at the end
        // of its answer.
        auto said = p.tone(0.5, c.ptt);
        ASSERT_TRUE(said.ok()) << said.error();
        EXPECT_EQ(*said, "1500 Hz for 0.5 s at 0.0 dBFS " + c.tail);
        // Whatever the key did, the push-to-talk is released and dropped at the end.
        if (c.ptt) {
            // Checked only when push-to-talk was asked for, because back() needs an entry and a
            // tone without it may leave none.
            EXPECT_EQ(p.journal->seen().back(), "drop");
        }
    }
}

// A sound server that does not answer holds the input's open: the command
// answers at its limit, and the preview thread closes the input once it opens.
TEST_F(AudioPanel, AnInputThatDoesNotOpenInTimeIsLeftToCloseItself) {
    AudioTestTimings t;
    // Short, so that the held open outlasts the limit without slowing the test.
    t.open_wait_secs = 0.5;
    AudioTest audio(t);
    auto shell = std::make_shared<testing::FakeShell>();
    auto& pa = audio::testing::pulse();
    pa.pause();
    auto r = audio.start_preview(shell, "alsa", "corvane_rx", 0);
    // Resumed before the first ASSERT, which would otherwise leave the test at once with the
    // shared server still paused for the tests that follow.
    pa.resume();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "the input did not open within 0.5 s");
    EXPECT_FALSE(audio.preview_running());
    // The panel works on: a new preview opens and reports levels.
    ASSERT_TRUE(wait_until([&] { return audio.start_preview(shell, "alsa", "corvane_rx", 0).ok(); }));
    EXPECT_TRUE(wait_until([&] {
        // Events are added while this thread polls, so the shell's mutex is taken for the look at
        // them.
        std::lock_guard lock(shell->mu);
        return !shell->events.empty() && shell->events.back().first == "audio-level";
    }));
    audio.stop();
    EXPECT_FALSE(audio.preview_running());
}

// Method names are matched with their case: "vox" is known and builds nothing, while "VOX" is
// refused as unknown.
TEST(TestPtt, EachMethodAndItsRefusal) {
    std::string refused;
    {
        // Port 0 lets the system pick a free one. The listener closes at the end of the block, so
        // a connection to that address is refused.
        auto l = TcpListener::bind(*SocketAddr::parse("127.0.0.1:0"));
        refused = l->local_addr()->to_string();
    }
    struct Case {
        std::string method;
        std::function<void(host::PttConfig&)> set;
        std::string error;  // regular expression; empty: nothing built, no error
    } cases[] = {
        {"vox", nullptr, ""},
        {"host", nullptr,
         "the client keys the radio on the engine's PTT ON / PTT OFF lines: start the engine and connect the client "
         "to test it"},
        {"trusdx", nullptr,
         R"(the \(tr\)uSDX keys over its own port: test it with the engine running, or with Key in its Audio settings)"},
        {"VOX", nullptr, "ptt method VOX"},
        {"serial", [](host::PttConfig& p) { p.serial_port = "/nonexistent/ttyUSB9"; },
         R"(serial /nonexistent/ttyUSB9: No such file or directory \(os error 2\))"},
        {"serial", [](host::PttConfig& p) { p.serial_port = "usb:1a86:7523"; },
         "serial usb:1a86:7523: USB devices by usb:VVVV:PPPP are not reachable on this platform"},
        {"cm108", [](host::PttConfig& p) { p.cm108_gpio = 9; }, R"(cm108: .*GPIO 9 \(1-8\).*)"},
        {"rigctld", [&](host::PttConfig& p) { p.rigctld = refused; },
         "rigctld " + refused + R"(: .*Connection refused \(os error 111\))"},
    };
    for (const auto& c : cases) {
        host::Config config;
        config.ptt.method = c.method;
        // Rows that change nothing leave set empty, and calling an empty std::function throws.
        if (c.set) c.set(config.ptt);
        auto built = build_ptt(config);
        if (c.error.empty()) {
            ASSERT_TRUE(built.ok()) << c.method << ": " << built.error();
            // Success with a null pointer is a result of its own, so users of build_ptt must test
            // for it before they key.
            EXPECT_EQ(*built, nullptr) << c.method;
        } else {
            ASSERT_FALSE(built.ok()) << c.method;
            // The whole message has to match, and plain texts are patterns too, which is why their
            // brackets are escaped.
            EXPECT_TRUE(std::regex_match(built.error(), std::regex(c.error))) << c.method << ": " << built.error();
        }
    }
}

// The CAT method opens the configured radio and keys it through its rig
// thread; a radio that cannot be opened answers the open's own text.
TEST(TestPtt, HamlibKeysTheConfiguredRadio) {
    hamlib_binding::testing::RigctldPeer peer;
    ASSERT_EQ(peer.start({"-P", "RIG"}), "");
    host::Config config;
    config.ptt.method = "hamlib";
    config.rig.model = 2;  // NET rigctl
    // For this model the port is a network address, here that of the peer started above.
    config.rig.port = peer.address();
    auto built = build_ptt(config);
    ASSERT_TRUE(built.ok()) << built.error();
    ASSERT_NE(*built, nullptr);
    ASSERT_TRUE((*built)->key(true).ok());
    ASSERT_TRUE((*built)->key(false).ok());
    // The arrow reaches the shared_ptr inside the result, so this lets go of the first radio
    // before the next build.
    built->reset();

    config.rig.model = 0;
    auto refused = build_ptt(config);
    ASSERT_FALSE(refused.ok());
    // The text comes without the "rigctld" or "serial" kind of prefix that the other methods put
    // before theirs.
    EXPECT_EQ(refused.error(), "Hamlib has no rig model 0");
}

}  // namespace
}  // namespace corvane::gui
