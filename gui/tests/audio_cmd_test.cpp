// The audio test commands from outside, through corvane-cmd, against a
// private PulseAudio server: the tone plays on the null sink ("corvane_tx")
// and the preview listens to its monitor ("corvane_rx").
#include <gtest/gtest.h>

#include <cmath>

#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>

#include <filesystem>
#include <thread>

#include <regex>

#include "corvane/audio/ptt/rigctld_ptt.hpp"
#include "proc_fixture.hpp"
#include "pulse_suite.hpp"
#include "rigctld_ptt_peers.hpp"

namespace corvane::gui {
namespace {

using nlohmann::json;
using testing::CmdRunner;
using testing::StandinDir;
using testing::wait_until;

class AudioCmd : public audio::testing::PulseSuite {};

// Builds the config argument with its audio and ptt sections only; ptt stays an empty object
// unless a test is about keying.
json config_with(const json& audio, const json& ptt = json::object()) { return json{{"audio", audio}, {"ptt", ptt}}; }
json tone_args(double secs, double amp, bool ptt, const json& config) {
    return json{{"config", config}, {"opts", {{"secs", secs}, {"amp", amp}, {"ptt", ptt}}}};
}
// Plays on the null sink with an empty ptt section, for the tones that do not key.
const json kTx = config_with({{"output", "corvane_tx"}});

// Anything but a number gives false, since get<double> would throw on a null. The bound itself is
// excluded.
bool near(const json& v, double want, double tol) { return v.is_number() && std::fabs(v.get<double>() - want) < tol; }

// Input and output levels share one event name and differ by "kind", so the input's have to be
// picked out.
std::size_t in_events(CmdRunner& cmd) {
    auto all = cmd.events("audio-level");
    return std::count_if(all.begin(), all.end(), [](const json& e) { return e["kind"] == "in"; });
}
// Whether an "in" event comes within 0.5 s (five of a running preview's ticks).
bool new_in_event(CmdRunner& cmd) {
    // Events that came in before the call do not count, so false means that none arrived during
    // the wait.
    auto before = in_events(cmd);
    return wait_until([&] { return in_events(cmd) > before; }, std::chrono::milliseconds(500));
}

// The "s" of "1500 Hz for {s} s at ...".
double seconds_said(const std::string& answer) {
    // Skips the five characters of " for "; stod then reads up to the next blank, so "1500 Hz for
    // 2.0 s" gives 2.0. An answer without those words gives -1, which a lower bound catches.
    auto at = answer.find(" for ");
    return at == std::string::npos ? -1 : std::stod(answer.substr(at + 5));
}

TEST_F(AudioCmd, PreviewOfTheMonitorHearsTheToneAndEveryToneEndsSilent) {
    CmdRunner cmd;
    // The name has blanks around it here and none in the second start below, and both must mean
    // the same input.
    EXPECT_EQ(cmd.ok("preview_start", {{"backend", "alsa"}, {"device", " corvane_rx "}, {"gainDb", 0}}), json());
    // send does not wait for the answer, so the levels can be watched while the tone plays; reply
    // collects the answer afterwards.
    int tone = cmd.send("audio_tone", tone_args(2, 0.5, false, kTx));
    // A sine of amplitude 0.5: peak -6.0 dB, RMS -9.0 dB, at the monitor and at the output.
    EXPECT_TRUE(cmd.wait_event("audio-level", [](const json& e) {
        // 20 * log10(0.5) is -6.02, and the RMS of a sine lies 3.01 dB below its peak, which gives
        // -9.03.
        return e["kind"] == "in" && e["alive"] == true && near(e["rms"], -9.03, 0.5) && near(e["peak"], -6.02, 0.5);
    })) << cmd.log();
    EXPECT_TRUE(cmd.wait_event("audio-level", [](const json& e) {
        return e["kind"] == "out" && near(e["rms"], -9.03, 0.5) && near(e["peak"], -6.02, 0.5);
    }));
    auto r = cmd.reply(tone);
    EXPECT_EQ(r.value("ok", json()), "1500 Hz for 2.0 s at -6.0 dBFS without PTT") << r.dump();
    auto outs = cmd.events("audio-level");
    std::erase_if(outs, [](const json& e) { return e["kind"] != "out"; });
    ASSERT_FALSE(outs.empty());
    // The last output event must bring both figures down to -200 dB, or a meter fed by these
    // events would stay at the tone's level.
    EXPECT_EQ(outs.back(), json::parse(R"({"kind":"out","peak":-200.0,"rms":-200.0})"));

    // The same device again only takes the new gain.
    EXPECT_EQ(cmd.ok("preview_start", {{"backend", "alsa"}, {"device", "corvane_rx"}, {"gainDb", 6}}), json());
    // The answer is null whatever the gain, so the change is confirmed by a level event that
    // carries the new figure.
    EXPECT_TRUE(cmd.wait_event("audio-level", [](const json& e) { return near(e["gain_db"], 6.0, 1e-3); }));
    EXPECT_EQ(cmd.ok("preview_gain", {{"gainDb", 3}}), json());
    EXPECT_TRUE(cmd.wait_event("audio-level", [](const json& e) { return near(e["gain_db"], 3.0, 1e-3); }));

    // Once preview_stop has answered, no "in" event follows.
    EXPECT_EQ(cmd.ok("preview_stop"), json());
    EXPECT_FALSE(new_in_event(cmd));
    EXPECT_EQ(cmd.finish(), 0);
}

// The answer tells the figures after clamping: 0.1 s at amplitude 2 is said as 0.5 s at 0.0 dBFS,
// and 20 s as 10.0 s. Refusals quote the trimmed device name, so " default x" is answered as
// "default x".
TEST_F(AudioCmd, AnswersAndRefusals) {
    // said is the text of an accepted tone or of a refusal. Other accepted commands leave it empty
    // and are compared with null or, for list_devices, with an empty array.
    struct Case {
        const char* name;
        std::string command;
        json args;
        bool ok;
        std::string said;
    } cases[] = {
        {"clamped to 0.5 s and full scale", "audio_tone", tone_args(0.1, 2, false, kTx), true,
         "1500 Hz for 0.5 s at 0.0 dBFS without PTT"},
        {"clamped to 10 s", "audio_tone", tone_args(20, 0.5, false, kTx), true,
         "1500 Hz for 10.0 s at -6.0 dBFS without PTT"},
        {"the default input, blanks around it",
         "preview_start",
         {{"backend", "alsa"}, {"device", " default "}, {"gainDb", 0}},
         true,
         ""},
        {"VOX plays unkeyed", "audio_tone",
         tone_args(1, 0.5, true, config_with({{"output", "corvane_tx"}}, {{"method", "vox"}})), true,
         "1500 Hz for 1.0 s at -6.0 dBFS (VOX keys on it)"},
        {"another back end", "audio_tone", tone_args(1, 0.5, false, config_with({{"backend", "pulse"}})), false,
         "no output test for the pulse backend here: start the engine to test it"},
        {"an output that is not listed", "audio_tone",
         tone_args(1, 0.5, false, config_with({{"output", " |touch x "}})), false,
         "output  |touch x : no output device Some(\"|touch x\")"},
        {"the client keys", "audio_tone",
         tone_args(1, 0.5, true, config_with({{"output", "corvane_tx"}}, {{"method", "host"}})), false,
         "the client keys the radio on the engine's PTT ON / PTT OFF lines: start the engine and connect the client "
         "to test it"},
        {"an unknown method", "audio_tone",
         tone_args(1, 0.5, true, config_with({{"output", "corvane_tx"}}, {{"method", "Serial"}})), false,
         "ptt method Serial"},
        {"preview on another back end",
         "preview_start",
         {{"backend", "pulse"}, {"device", " mic "}, {"gainDb", 0}},
         false,
         "mic: no preview for the pulse backend"},
        {"preview of a missing input",
         "preview_start",
         {{"backend", "alsa"}, {"device", " default x"}, {"gainDb", 0}},
         false,
         "default x: no input device Some(\"default x\")"},
        {"VOX has nothing to key",
         "ptt_test",
         {{"config", config_with(json::object(), {{"method", "vox"}})}, {"secs", 1}},
         false,
         "VOX keys the radio on audio, so there is nothing to key without it: use the Audio out Test with PTT (it "
         "transmits a tone)"},
        {"the sound cards", "list_devices", {{"backend", "pulse"}}, true, ""},
        {"gain without a preview", "preview_gain", {{"gainDb", 3}}, true, ""},
        {"amplitude without a tone", "audio_tone_amp", {{"amp", 0.5}}, true, ""},
        {"stop without a tone", "audio_tone_stop", json::object(), true, ""},
        {"stop without a preview", "preview_stop", json::object(), true, ""},
    };
    // One program takes all the rows in order. Each answer is awaited before the next command,
    // because a tone still playing would have the next one refused as already running.
    CmdRunner cmd;
    for (const auto& c : cases) {
        auto r = cmd.reply(cmd.send(c.command, c.args));
        if (c.ok) {
            ASSERT_TRUE(r.contains("ok")) << c.name << ": " << r.dump();
            if (c.command == "audio_tone") EXPECT_EQ(r["ok"], c.said) << c.name;
            else if (c.command == "list_devices") EXPECT_EQ(r["ok"], json::array()) << c.name;
            else EXPECT_EQ(r["ok"], json()) << c.name;
        } else {
            // The default text makes a row that was wrongly accepted show up as a plain mismatch.
            EXPECT_EQ(r.value("err", std::string("(no error)")), c.said) << c.name;
        }
    }
    // The suite's monitor is listed as a source and its null sink as a sink. They are searched for
    // one by one, so other devices in the list do no harm.
    auto cards = cmd.ok("list_devices", {{"backend", "alsa"}});
    EXPECT_NE(std::find(cards.begin(), cards.end(), json{{"kind", "source"}, {"name", "corvane_rx"}}), cards.end())
        << cards.dump();
    EXPECT_NE(std::find(cards.begin(), cards.end(), json{{"kind", "sink"}, {"name", "corvane_tx"}}), cards.end());
    EXPECT_EQ(cmd.finish(), 0);
}

TEST_F(AudioCmd, AmplitudeAndStopReachTheRunningTone) {
    CmdRunner cmd;
    // Ten seconds leave time for the checks below, which all need the tone to be still playing.
    // The peak near 0 dB shows that it has really begun.
    int n = cmd.send("audio_tone", tone_args(10, 1, false, kTx));
    ASSERT_TRUE(cmd.wait_event("audio-level", [](const json& e) { return near(e["peak"], 0.0, 0.5); })) << cmd.log();
    // A second tone, and the push-to-talk test, wait for this one to end.
    EXPECT_EQ(cmd.err("audio_tone", tone_args(1, 1, false, kTx)), "a test is already running");
    EXPECT_EQ(cmd.err("ptt_test", {{"config", config_with(json::object(), {{"method", "rigctld"}})}, {"secs", 1}}),
              "a test is already running");
    EXPECT_EQ(cmd.ok("audio_tone_amp", {{"amp", 0.1}}), json());
    // Amplitude 0.1 is 20 * log10(0.1) = -20 dB at the peak and about -23 dB RMS, so the running
    // tone has taken the new value.
    EXPECT_TRUE(cmd.wait_event("audio-level", [](const json& e) {
        return e["kind"] == "out" && near(e["peak"], -20.0, 0.5) && near(e["rms"], -23.0, 0.5);
    }));
    EXPECT_EQ(cmd.ok("audio_tone_stop"), json());
    auto said = cmd.reply(n).value("ok", std::string());
    EXPECT_EQ(said.substr(0, 12), "1500 Hz for ") << said;
    // The answer tells the time played and not the 10 s asked for; the upper bound of 9 s shows
    // that the stop cut it short.
    EXPECT_GT(seconds_said(said), 0.2) << said;
    EXPECT_LT(seconds_said(said), 9.0) << said;
    // The level said is the one last set, -20.0, and not the 0.0 the tone began with.
    EXPECT_NE(said.find(" s at -20.0 dBFS without PTT"), std::string::npos) << said;
    EXPECT_EQ(cmd.finish(), 0);
}

TEST_F(AudioCmd, TestsAreRefusedWhileTheEngineRuns) {
    StandinDir d("corvane", "wait-quit\n");
    CmdRunner cmd;
    cmd.ok("engine_start", {{"binary", d.exe.string()}, {"config", ""}, {"statusPort", 0}});
    // The refusals below depend on the engine's state, so wait until it is reported as running.
    ASSERT_TRUE(wait_until([&] { return cmd.ok("engine_state")["running"] == true; }));
    EXPECT_EQ(cmd.err("audio_tone", tone_args(1, 1, false, kTx)), "the engine is running: the test goes through it");
    // VOX would be refused without an engine too, but with another text; this one shows that the
    // engine is checked first.
    EXPECT_EQ(cmd.err("ptt_test", {{"config", config_with(json::object(), {{"method", "vox"}})}, {"secs", 1}}),
              "the engine is running: the test goes through it");
    // No level event at all means that the refused tone never got as far as playing.
    auto levels = cmd.events("audio-level");
    EXPECT_TRUE(levels.empty()) << levels.size();
    EXPECT_EQ(cmd.finish(), 0);
}

TEST_F(AudioCmd, StartingTheEngineStopsThePreview) {
    StandinDir d("corvane", "wait-quit\n");
    CmdRunner cmd;
    EXPECT_EQ(cmd.ok("preview_start", {{"backend", "alsa"}, {"device", "corvane_rx"}, {"gainDb", 0}}), json());
    // Without a first level, the check below would also pass for a preview that never ran.
    ASSERT_TRUE(cmd.wait_event("audio-level", [](const json& e) { return e["kind"] == "in"; }));
    cmd.ok("engine_start", {{"binary", d.exe.string()}, {"config", ""}, {"statusPort", 0}});
    // There is no wait for the engine here: the preview must be gone by the time engine_start has
    // answered.
    EXPECT_FALSE(new_in_event(cmd));
    EXPECT_EQ(cmd.finish(), 0);
}

// The tone keyed through rigctld, watched from a second connection of our own.
class AudioPttCmd : public AudioCmd {
protected:
    void SetUp() override {
        AudioCmd::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so a body can count on a
        // ready peer and an open probe_.
        ASSERT_TRUE(peer_.ready()) << "rigctld did not start";
        auto probe = audio::RigctldPtt::open(peer_.addr(), 0, 0);
        ASSERT_TRUE(probe.ok()) << probe.error();
        probe_ = std::move(probe).value();
        audio::testing::RigctldPeer::settle();
    }
    // Points the program at the same rigctld that probe_ asks, which is how a key set by the
    // program shows in ptt_state. The short lead and tail come back as 0.050 and 0.020 in the
    // answer of ptt_test.
    json config() const {
        return config_with({{"output", "corvane_tx"}},
                           {{"method", "rigctld"}, {"rigctld", peer_.addr()}, {"lead", 0.05}, {"tail", 0.02}});
    }
    // The answer is "1" while keyed and "0" when released. A failed request gives its error in
    // brackets, which equals neither, so the comparison fails and prints the reason.
    std::string ptt_state() {
        auto r = probe_->request("t", true);
        return r.ok() ? *r : "(" + r.error() + ")";
    }
    // The key goes out some time after the command was sent, hence the polling.
    bool keyed_becomes(const char* want) {
        return wait_until([&] { return ptt_state() == want; });
    }

    // Declared before probe_, so that the connection is destroyed before the server it leads to.
    audio::testing::RigctldPeer peer_;
    std::unique_ptr<audio::RigctldPtt> probe_;
};

TEST_F(AudioPttCmd, KeyedDuringTheToneAndReleasedAtItsEnd) {
    CmdRunner cmd;
    int n = cmd.send("audio_tone", tone_args(2, 0.5, true, config()));
    // Has to be seen before the reply is collected, because the reply comes only when the tone is
    // over.
    EXPECT_TRUE(keyed_becomes("1")) << cmd.log();
    EXPECT_EQ(cmd.reply(n).value("ok", json()), "1500 Hz for 2.0 s at -6.0 dBFS with PTT") << cmd.log();
    // Read once and without waiting: the release must be complete before the command answers.
    EXPECT_EQ(ptt_state(), "0");
    EXPECT_EQ(cmd.finish(), 0);
}

TEST_F(AudioPttCmd, ReleasedAtAStop) {
    CmdRunner cmd;
    int n = cmd.send("audio_tone", tone_args(10, 0.5, true, config()));
    ASSERT_TRUE(keyed_becomes("1")) << cmd.log();
    // The running tone holds the panel: neither a second tone nor the
    // push-to-talk test opens its push-to-talk, so the key stays.
    EXPECT_EQ(cmd.err("audio_tone", tone_args(1, 0.5, true, config())), "a test is already running");
    EXPECT_EQ(cmd.err("ptt_test", {{"config", config()}, {"secs", 1}}), "a test is already running");
    EXPECT_EQ(ptt_state(), "1");
    EXPECT_EQ(cmd.ok("audio_tone_stop"), json());
    auto said = cmd.reply(n).value("ok", std::string());
    // The time may vary but the level and "with PTT" may not. One digit before the point also
    // rules out the full "10.0".
    EXPECT_TRUE(std::regex_match(said, std::regex(R"(1500 Hz for \d\.\d s at -6\.0 dBFS with PTT)"))) << said;
    EXPECT_LT(seconds_said(said), 9.0) << said;
    EXPECT_EQ(ptt_state(), "0");
    EXPECT_EQ(cmd.finish(), 0);
}

TEST_F(AudioPttCmd, ReleasedWhenTheProgramIsEndedMidTone) {
    CmdRunner cmd;
    cmd.send("audio_tone", tone_args(10, 0.5, true, config()));
    ASSERT_TRUE(keyed_becomes("1")) << cmd.log();
    ASSERT_EQ(::kill(cmd.process().pid(), SIGTERM), 0);
    // SIGTERM ends the program in its own orderly way with exit code 0, and the key must be up by
    // then.
    EXPECT_EQ(cmd.process().wait_for(testing::kWait), 0);
    EXPECT_EQ(ptt_state(), "0") << cmd.log();
}

TEST_F(AudioPttCmd, PushToTalkTestKeysForItsClampedTime) {
    // The time is held to between 0.2 and 5 s: 0.05 is answered as 0.2 and 9 as 5.0, while 0.5
    // passes unchanged.
    struct Case {
        double secs;
        std::string held;
    } cases[] = {{0.05, "0.2"}, {0.5, "0.5"}, {9, "5.0"}};
    CmdRunner cmd;
    for (const auto& c : cases) {
        auto said = cmd.ok("ptt_test", {{"config", config()}, {"secs", c.secs}}).get<std::string>();
        // Lead and tail are those of config(), and the 30 s limit applies although config() sets
        // no max. The latency and the key and release times are measured, so the pattern accepts
        // any digits there.
        std::regex want("rigctld " + peer_.addr() +
                        R"( \(lead 0\.050 s, latency 0\.\d{3} s, tail 0\.020 s\), max 30 s: keyed for )" + c.held +
                        R"( s and released \(key \d+ ms, release \d+ ms\))");
        EXPECT_TRUE(std::regex_match(said, want)) << said;
        EXPECT_EQ(ptt_state(), "0");
    }
    EXPECT_EQ(cmd.finish(), 0);
}

// A ptt.max shorter than the hold: the watchdog takes the key down first,
// and the answer says so rather than that it stayed keyed.
TEST_F(AudioPttCmd, PushToTalkTestCutShortByTheWatchdogSaysSo) {
    CmdRunner cmd;
    auto cfg = config();
    // One second against a hold of 3 s, so the limit is certain to come first.
    cfg["ptt"]["max"] = 1;
    auto err = cmd.err("ptt_test", {{"config", cfg}, {"secs", 3}});
    const std::regex want(
        R"(the watchdog released the push-to-talk after \d+\.\d s: ptt\.max 1 s is shorter than the test)");
    EXPECT_TRUE(std::regex_match(err, want)) << err;
    EXPECT_EQ(ptt_state(), "0");
    EXPECT_EQ(cmd.finish(), 0);
}

// Every signal that would end the program while a test keys the radio
// releases it first, and the program still ends as that signal ends it.
TEST_F(AudioPttCmd, APushToTalkTestEndedByAnyEndingSignalLeavesTheRadioReleased) {
    rlimit no_core{0, 0};  // several of them dump core by default
    // A child process inherits the limit, so it is set here before the first CmdRunner starts one.
    // It stays in force for the rest of this test process.
    ASSERT_EQ(setrlimit(RLIMIT_CORE, &no_core), 0);
    const int signals[] = {SIGQUIT, SIGXCPU,   SIGXFSZ, SIGSYS, SIGTRAP,   SIGUSR1, SIGUSR2,
                           SIGALRM, SIGVTALRM, SIGPROF, SIGPWR, SIGSTKFLT, SIGIO};
    for (int sig : signals) {
        SCOPED_TRACE(sigdescr_np(sig));
        // A new program for each signal, since the one before has been ended by its own.
        CmdRunner cmd;
        cmd.send("ptt_test", {{"config", config()}, {"secs", 5}});
        ASSERT_TRUE(keyed_becomes("1")) << cmd.log();
        ASSERT_EQ(::kill(cmd.process().pid(), sig), 0);
        // The negative number stands for death by that signal. A program that released the key and
        // then exited normally would fail here.
        EXPECT_EQ(cmd.process().wait_for(testing::kWait), -sig) << cmd.log();
        EXPECT_EQ(ptt_state(), "0") << cmd.log();
    }
}

// Timings the page's form has not been checked for (nothing is saved before a
// test) are refused by the configuration's own rules before anything keys.
TEST_F(AudioCmd, OutOfRangeTimingsAreRefusedBeforeAnythingKeys) {
    // Answers every line with success, so that a refusal can only come from the check of the
    // values. It also counts connections, which must still be 0 at the end.
    audio::testing::LineServer server([](const std::string&, int) { return audio::testing::answer("RPRT 0\n"); });
    struct Case {
        const char* key;
        double value;
        const char* error;
    } cases[] = {
        {"lead", -1e6, "ptt.lead -1000000 (0-2 s)"},
        {"lead", 1e18, "ptt.lead 1000000000000000000 (0-2 s)"},
        {"tail", 1e6, "ptt.tail 1000000 (0-2 s)"},
        {"max", 0.5, "ptt.max 0.5 (0 = no limit, or 1-120 s)"},
        {"max", 1e6, "ptt.max 1000000 (0 = no limit, or 1-120 s)"},
    };
    CmdRunner cmd;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        auto cfg = config_with({{"output", "corvane_tx"}}, {{"method", "rigctld"}, {"rigctld", server.addr()}});
        cfg["ptt"][c.key] = c.value;
        // Both commands must apply the same check and answer with the same text.
        EXPECT_EQ(cmd.err("ptt_test", {{"config", cfg}, {"secs", 1}}), c.error);
        EXPECT_EQ(cmd.err("audio_tone", tone_args(1, 0.5, true, cfg)), c.error);
    }
    EXPECT_EQ(server.connections(), 0) << "nothing was opened, let alone keyed";
    EXPECT_EQ(cmd.finish(), 0);
}

// Another server on the rigctld port does not pass for a keyed radio.
TEST_F(AudioCmd, APeerThatIsNotRigctldIsRefused) {
    audio::testing::LineServer impostor(
        [](const std::string&, int) { return audio::testing::answer("hello I am not rigctld\n"); });
    CmdRunner cmd;
    auto cfg = config_with({{"output", "corvane_tx"}}, {{"method", "rigctld"}, {"rigctld", impostor.addr()}});
    // The two commands notice it at different points: the push-to-talk test at the answer to its
    // "T 1", and test_rigctld already at the answer to "f", although it was asked to key.
    EXPECT_EQ(cmd.err("ptt_test", {{"config", cfg}, {"secs", 0.2}}),
              "key: rigctld T 1: the answer \"hello I am not rigctld\" is not rigctld's (RPRT and a number)");
    EXPECT_EQ(
        cmd.err("test_rigctld", {{"addr", impostor.addr()}, {"key", true}}),
        impostor.addr() + ": the answer \"hello I am not rigctld\" to \"f\" is not rigctld's (a frequency in Hz)");
    EXPECT_EQ(cmd.finish(), 0);
}

// A key that went out and got no answer in time may have keyed: the answer
// says it was not confirmed, and the release went out behind it (here the
// server's late answers come with the release's own).
TEST_F(AudioCmd, AKeyWithoutAnAnswerIsSaidToBeNotConfirmed) {
    audio::testing::LineServer late([](const std::string& line, int) {
        if (line == "T 1") return audio::testing::silence();
        // The first RPRT belongs to the "T 1" left unanswered and the second to the release
        // itself. Other lines, such as "t", are told that the radio is not keyed.
        return audio::testing::answer(line == "T 0" ? "RPRT 0\nRPRT 0\n" : "0\n");
    });
    CmdRunner cmd;
    auto cfg = config_with({{"output", "corvane_tx"}}, {{"method", "rigctld"}, {"rigctld", late.addr()}});
    auto err = cmd.err("ptt_test", {{"config", cfg}, {"secs", 0.2}});
    EXPECT_TRUE(std::regex_match(err, std::regex("key not confirmed: .+: released"))) << err;
    // Three "t" round trips come before the key, and exactly one release after it. A second
    // connection for the release could be served out of order, which is why the count below must
    // be 1.
    EXPECT_EQ(late.lines(), (std::vector<std::string>{"t", "t", "t", "T 1", "T 0"}));
    EXPECT_EQ(late.connections(), 1) << "the release went out behind the key";
    EXPECT_EQ(cmd.finish(), 0);
}

// A tone whose key the watchdog cut, or whose release failed, is a failure
// said as such, not a tone sent with PTT.
TEST_F(AudioPttCmd, AToneCutByTheWatchdogSaysSo) {
    CmdRunner cmd;
    auto cfg = config();
    cfg["ptt"]["max"] = 1;
    auto err = cmd.err("audio_tone", tone_args(3, 0.5, true, cfg));
    // The tone would last 3 s, so the limit of 1 s strikes first; the pattern holds the measured
    // time to between 1.0 and 1.9 s.
    const std::regex want(
        R"(the watchdog released the push-to-talk after 1\.\d s: ptt\.max 1 s is shorter than the tone)");
    EXPECT_TRUE(std::regex_match(err, want)) << err;
    EXPECT_EQ(ptt_state(), "0");
    EXPECT_EQ(cmd.finish(), 0);
}

TEST_F(AudioPttCmd, AToneWhoseReleaseFailedSaysSo) {
    CmdRunner cmd;
    int n = cmd.send("audio_tone", tone_args(2, 0.5, true, config()));
    ASSERT_TRUE(keyed_becomes("1")) << cmd.log();
    peer_.stop();  // killed while keyed: nothing can release it now
    auto r = cmd.reply(n);
    auto err = r.value("err", std::string());
    // rfind from position 0 only tests how the text begins; the rest depends on how the connection
    // broke.
    EXPECT_EQ(err.rfind("release failed: ", 0), 0u) << r.dump();
    EXPECT_EQ(cmd.finish(), 0);
}

// The key sent to a stopped rigctld gets no answer while the program is
// told to end: the release must reach rigctld after that key, whatever
// order its connections are served in, so that it ends released.
TEST_F(AudioCmd, AnExitWhileTheKeyIsUnansweredLeavesTheRadioReleased) {
    // mkdtemp writes the name it chose over the X characters, so this must be a writable array.
    char dir[] = "/tmp/corvane-rigctld-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    {
        // The inner block ends the peer before the directory that holds its log is removed.
        audio::testing::RigctldPeer peer(std::string(dir) + "/rigctld.log");
        ASSERT_TRUE(peer.ready()) << "rigctld did not start";
        auto cfg = config_with({{"output", "corvane_tx"}}, {{"method", "rigctld"}, {"rigctld", peer.addr()}});
        // Paused before the program starts, so that not even its first line is answered.
        peer.pause();
        CmdRunner cmd;
        cmd.send("ptt_test", {{"config", cfg}, {"secs", 1}});
        // Opened at once (the kernel takes the connection); the latency's
        // first round trip then waits its 2 s, and "T 1" its 2 s after it.
        ASSERT_TRUE(wait_until([&] { return audio::testing::established_to(peer.port()) > 0; })) << cmd.log();
        // By the timings above "T 1" waits from about 2 s to 4 s after the opening, so at 3 s the
        // signal arrives with the key sent and unanswered.
        std::this_thread::sleep_for(std::chrono::milliseconds(3000));
        ASSERT_EQ(::kill(cmd.process().pid(), SIGTERM), 0);
        // The program has to end while rigctld is still paused. Only afterwards does rigctld
        // resume and work through what was sent to it.
        EXPECT_EQ(cmd.process().wait_for(testing::kWait), 0) << cmd.log();
        peer.resume();
        // Both must have arrived, the key first and a release last. A release on its own would not
        // show that the order was kept.
        auto ends_released = [&] {
            auto sets = peer.ptt_sets();
            return sets.size() >= 2 && sets.front() == 1 && sets.back() == 0;
        };
        EXPECT_TRUE(wait_until(ends_released, std::chrono::seconds(10))) << cmd.log();
    }
    std::filesystem::remove_all(dir);
}

// A server that refuses the key: the tone still plays and says so.
TEST_F(AudioCmd, AToneWhoseKeyWasRefusedIsNotSentWithPtt) {
    // Only the key itself is refused; the state query and the release are answered as by a working
    // rigctld.
    audio::testing::LineServer refusing([](const std::string& line, int) {
        if (line == "T 1") return audio::testing::Reply{audio::testing::Reply::Answer, "RPRT -1\n"};
        if (line == "t") return audio::testing::Reply{audio::testing::Reply::Answer, "0\n"};
        return audio::testing::Reply{audio::testing::Reply::Answer, "RPRT 0\n"};
    });
    CmdRunner cmd;
    auto cfg = config_with({{"output", "corvane_tx"}}, {{"method", "rigctld"}, {"rigctld", refusing.addr()}});
    auto r = cmd.reply(cmd.send("audio_tone", tone_args(0.5, 1, true, cfg)));
    EXPECT_EQ(r.value("ok", json()), "1500 Hz for 0.5 s at 0.0 dBFS without PTT (key: rigctld T 1: RPRT -1)")
        << r.dump();
    // The release is sent even though the key was refused.
    EXPECT_TRUE(refusing.wait_lines([](const auto& l) { return std::count(l.begin(), l.end(), "T 0") > 0; }));
    // The same refusal that the tone only mentions in its answer is an error here, since this test
    // does nothing but key.
    auto errs = cmd.reply(cmd.send("ptt_test", {{"config", cfg}, {"secs", 0.2}}));
    EXPECT_EQ(errs.value("err", std::string()), "key: rigctld T 1: RPRT -1") << errs.dump();
    EXPECT_EQ(cmd.finish(), 0);
}

}  // namespace
}  // namespace corvane::gui
