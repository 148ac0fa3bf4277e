/*
 * Exercises device lookup, the choice of input format, and the opening, watching, reopening and
 * closing of streams, all against a fake host that can refuse opens, fail streams, stall callbacks
 * or block a release. A failure set on the host travels through the stream's error callback or the
 * silence watch to a reopen, and the tests follow it in the log, in the host's record of open
 * attempts and in the state of the Capture or Output. Since this happens on other threads, they
 * poll with wait_for and keep their upper time bounds loose.
 */
#include "corvane/audio/sound/sound_device.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "corvane/audio/sound/device_list.hpp"
#include "corvane/base/wall_clock.hpp"
#include "corvane/log/log.hpp"
#include "fake_host.hpp"

namespace corvane::audio {
namespace {

using testing::FakeHost;
using testing::wait_for;

// Every format is paired with every channel count, in the order given. The tables below use that
// order to put the expected choice late in the list, so that taking the first entry would fail.
std::vector<SupportedConfig> configs(const std::vector<SampleFormat>& formats, const std::vector<int>& channels,
                                     std::uint32_t lo = 8000, std::uint32_t hi = 192000) {
    std::vector<SupportedConfig> out;
    for (auto f : formats)
        for (int c : channels) out.push_back({f, c, lo, hi});
    return out;
}

// The default config is independent of the supported list: a test may pass I16 alone and still
// leave F32 as the default.
FakeHost::Dev input(std::string name, std::vector<SupportedConfig> cfgs = configs({SampleFormat::F32}, {1, 2}),
                    StreamConfig def = {SampleFormat::F32, 2, 48000}) {
    return {std::move(name), Direction::Input, std::move(cfgs), def};
}
// Outputs list no supported configs, and opening one works all the same.
FakeHost::Dev output(std::string name) {
    return {std::move(name), Direction::Output, {}, {SampleFormat::F32, 2, 48000}};
}

// Short times, so failures and reopens happen within a test's second.
DeviceTimings quick() {
    DeviceTimings t;
    // One second without a callback makes a stream count as failed. Tests that stall the driver
    // have to wait at least that long.
    t.no_callback_secs = 1;
    t.watch_secs = 0.05;
    t.close_secs = 2;
    t.open_secs = 20;
    return t;
}

TEST(DeviceList, RecordsKeepTheirKeyOrder) {
    EXPECT_EQ(device_entry_json({"source", "default", std::nullopt}).dump(), R"({"kind":"source","name":"default"})");
    // An ordered object keeps keys as they were inserted, while nlohmann's plain json sorts them
    // and would put "digirig" before "kind".
    nlohmann::ordered_json rig = {{"n", 1}};
    EXPECT_EQ(device_entry_json({"digirig", "Digirig 1", rig}).dump(),
              R"({"kind":"digirig","name":"Digirig 1","digirig":{"n":1}})");
}

TEST(FindDevice, DefaultExactThenSubstring) {
    // "USB Mic Array" is added before "Mic" on purpose: it also contains "Mic", so a plain
    // substring search in list order would return the wrong device.
    FakeHost host;
    host.add(input("USB Mic Array"));
    host.add(input("Mic"));
    host.add(input("Line \"2\""));
    host.add(output("Speakers"));
    // Only the input side gets a default, which leaves the output cases without a name or with
    // "default" to fail.
    host.set_default(Direction::Input, "USB Mic Array");
    struct Case {
        Direction dir;
        std::optional<std::string> name;
        std::string want;  // device name, or the error
    } cases[] = {
        {Direction::Input, std::nullopt, "USB Mic Array"},
        {Direction::Input, "", "USB Mic Array"},
        {Direction::Input, "default", "USB Mic Array"},
        {Direction::Input, "Mic", "Mic"},  // exact beats the earlier substring match
        {Direction::Input, "USB", "USB Mic Array"},
        {Direction::Input, "mic", "error: no input device Some(\"mic\")"},  // case counts
        {Direction::Input, "Speakers", "error: no input device Some(\"Speakers\")"},
        {Direction::Input, "Line \"3\"", "error: no input device Some(\"Line \\\"3\\\"\")"},
        {Direction::Output, "peak", "Speakers"},
        {Direction::Output, std::nullopt, "error: no output device None"},  // no default output
        {Direction::Output, "default", "error: no output device Some(\"default\")"},
    };
    for (const auto& c : cases) {
        auto got = find_device(host, c.dir, c.name);
        // A device name and an error are compared as one string, so a single table holds both
        // outcomes.
        EXPECT_EQ(got.ok() ? got->name : "error: " + got.error(), c.want) << debug_name(c.name);
    }
    EXPECT_EQ(list_audio_devices(host),
              (std::vector<DeviceEntry>{
                  {"source", "USB Mic Array"}, {"source", "Mic"}, {"source", "Line \"2\""}, {"sink", "Speakers"}}));
}

// The format is settled first, by a fixed preference and not by list order, among the configs that
// cover the wanted rate. Then the channel count is chosen: the device's default if it is offered,
// else the smallest.
TEST(PickInputConfig, FormatOrderThenChannels) {
    using F = SampleFormat;
    struct Case {
        const char* what;
        std::vector<SupportedConfig> cfgs;
        int default_channels;
        std::optional<std::uint32_t> rate;
        std::string want;
    } cases[] = {
        {"16-bit and float: float", configs({F::I16, F::U16, F::F32}, {2}), 2, 48000, "f32 2 48000"},
        {"only 16-bit: signed", configs({F::U16, F::I16}, {2}), 2, 48000, "i16 2 48000"},
        {"unsigned 8 before 32", configs({F::U32, F::U8}, {2}), 2, 48000, "u8 2 48000"},
        {"default channels first", configs({F::F32}, {1, 2, 4}), 2, 48000, "f32 2 48000"},
        {"else the fewest", configs({F::F32}, {6, 4}), 2, 48000, "f32 4 48000"},
        {"a format without the rate is passed over",
         {{F::F32, 2, 8000, 44100}, {F::I32, 1, 8000, 48000}},
         2,
         48000,
         "i32 1 48000"},
        {"no rate given: the default's", {{F::F32, 2, 8000, 44100}}, 2, std::nullopt, "f32 2 44100"},
        {"nothing at the rate", {{F::F32, 2, 8000, 44100}}, 2, 48000, "error: card: no input format at 48000 Hz"},
    };
    for (const auto& c : cases) {
        FakeHost host;
        // The default rate is 44100 in every case, so a result at 48000 shows that the requested
        // rate was used, and the case without one falls back to 44100.
        host.add(input("card", c.cfgs, {SampleFormat::F32, c.default_channels, 44100}));
        auto got = pick_input_config(host, {"card"}, c.rate);
        std::string shown = got.ok() ? fmt::format("{} {} {}", format_name(got->format), got->channels, got->rate)
                                     : "error: " + got.error();
        EXPECT_EQ(shown, c.want) << c.what;
    }
}

TEST(SoundDevice, InputMetersTheLeftChannelOnANamedThread) {
    FakeHost host;
    // I16 is the one format on offer although the default config says F32, so the I16 stream
    // checked below must have come from the supported list.
    host.add(input("Stereo Mic", configs({SampleFormat::I16}, {2})));
    auto capture = std::make_shared<Capture>();
    auto in = open_input(host, "Stereo", capture, quick());
    ASSERT_TRUE(in.ok()) << in.error();
    EXPECT_EQ(in->rate, 48000u);
    ASSERT_TRUE(wait_for([&] { return capture->total_samples() >= 4800; }));
    // About -6.02 dB, the level of a signal at half of full scale.
    EXPECT_NEAR(capture->last_level_db(), 20 * std::log10(0.5), 1e-6);
    EXPECT_EQ(host.opened().at(0).thread, "corvane-snd-in");
    EXPECT_EQ(host.opened().at(0).cfg.format, SampleFormat::I16);
}

// An error on the very first open goes back to the caller, who may have named the wrong device.
// Retrying is kept for streams that were once open.
TEST(SoundDevice, FirstOpenFailuresAreAnsweredNotRetried) {
    FakeHost host;
    host.add(input("Mic"));
    auto capture = std::make_shared<Capture>();
    auto missing = open_input(host, "Line", capture, quick());
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "no input device Some(\"Line\")");
    host.refuse_opens(true);
    // This fails in the lookup, as the host has no output at all, and so never becomes an open
    // attempt.
    auto refused = open_output(host, std::nullopt, std::make_shared<Output>(0.05, 256), quick());
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "no output device None");
    auto refused_in = open_input(host, "Mic", capture, quick());
    ASSERT_FALSE(refused_in.ok());
    EXPECT_EQ(refused_in.error(), "Connection refused");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // The one attempt recorded is the refused "Mic": a refused open counts in the host's record, a
    // failed lookup doesn't.
    EXPECT_EQ(host.opened().size(), 1u);  // no second attempt
}

TEST(SoundDevice, AnInputWithout48kOpensAtItsOwnRateAndReopensAtIt) {
    FakeHost host;
    // The range ends at 44100, so there is no config at 48000 and the input has to settle for the
    // card's default rate.
    host.add(input("Old Card", configs({SampleFormat::F32}, {2}, 8000, 44100), {SampleFormat::F32, 2, 44100}));
    auto capture = std::make_shared<Capture>();
    auto in = open_input(host, "Old Card", capture, quick());
    ASSERT_TRUE(in.ok()) << in.error();
    EXPECT_EQ(in->rate, 44100u);
    host.fail_streams({false, "glitch"});
    ASSERT_TRUE(wait_for([&] { return host.opened().size() >= 2; }));
    // A reopen at another rate would break the capture's timeline, whose rate was fixed by the
    // first open.
    for (const auto& o : host.opened()) EXPECT_EQ(o.cfg.rate, 44100u);
}

TEST(SoundDevice, ReopenDelaysDoubleAndAHealthyStreamStartsAgainAtTheFirst) {
    log::Capture logs;
    FakeHost host;
    host.add(output("Speakers"));
    auto out = std::make_shared<Output>(0.05, 256);
    DeviceTimings t = quick();
    t.max_delay = 0.4;
    t.healthy_secs = 1.0;
    auto dev = open_output(host, "Speakers", out, t);
    ASSERT_TRUE(dev.ok()) << dev.error();
    // Refusal has to be in place before the stream fails, or the first retry, 0.05 s later, could
    // succeed and end the series.
    host.refuse_opens(true);
    double failed_at = wall_seconds();
    host.fail_streams({true, ""});
    // Six records: the first, successful open and five refused retries.
    ASSERT_TRUE(wait_for([&] { return host.opened().size() >= 6; }));
    host.refuse_opens(false);
    ASSERT_TRUE(wait_for([&] { return logs.contains("output Speakers: open again after"); }));
    auto o = host.opened();
    // Attempts at +0.05, then 0.1, 0.2, 0.4 and 0.4 apart (capped). The
    // lower bounds show the doubling; the upper ones leave a loaded machine
    // half a second, except for the capped one, which stays below 0.8.
    double want[] = {0.05, 0.1, 0.2, 0.4, 0.4};
    double prev = failed_at;
    for (int i = 0; i < 5; ++i) {
        // Record 0 is the original open, so retry i is record i + 1. The first gap runs from the
        // failure, the later ones from the attempt before.
        double gap = o[i + 1].at - prev;
        EXPECT_GE(gap, want[i] - 0.003) << i;
        // Without the cap the fifth delay would be 0.8 s, so that gap has to stay below 2 * 0.4.
        EXPECT_LT(gap, i == 4 ? 2 * want[i] : want[i] + 0.5) << i;
        prev = o[i + 1].at;
    }
    EXPECT_TRUE(
        logs.contains("output Speakers: stream failed (The requested device is no longer available. For example, it "
                      "has been unplugged.); reopening"));
    EXPECT_TRUE(logs.contains("output Speakers: reopen failed: Connection refused"));

    // A stream that ran past the healthy time is retried after the first delay again.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    // Read before the failure, so that the same number is the index of the first retry after it.
    std::size_t before = host.opened().size();
    failed_at = wall_seconds();
    host.fail_streams({false, "glitch"});
    ASSERT_TRUE(wait_for([&] { return host.opened().size() > before; }));
    // Sooner than the capped delay it would otherwise wait.
    double gap = host.opened()[before].at - failed_at;
    // Had the delay not been reset, this retry would have come 0.4 s or more after the failure.
    EXPECT_LT(gap, t.max_delay);
    EXPECT_TRUE(logs.contains("output: A backend-specific error has occurred: glitch"));
}

TEST(SoundDevice, AnUnpluggedInputKeepsTheTimelineInSilence) {
    log::Capture logs;
    FakeHost host;
    host.add(input("Mic"));
    host.set_default(Direction::Input, "Mic");
    auto capture = std::make_shared<Capture>();
    auto in = open_input(host, std::nullopt, capture, quick());
    ASSERT_TRUE(in.ok()) << in.error();
    // Samples must have arrived before the time of sample 0 is asked for, as the drift is measured
    // from it.
    ASSERT_TRUE(wait_for([&] { return capture->total_samples() > 4800; }));
    // The capture's timeline against the wall clock, from its first sample.
    // A filler held up by a loaded machine catches up: the drift is waited
    // for, while a timeline at the wrong rate only drifts further.
    double t0 = capture->sample_time(0);
    // Seconds of samples on the timeline less seconds on the wall clock: near 0 in step, negative
    // when the timeline falls behind.
    auto drift = [&] { return capture->next_index() / 48000.0 - (wall_seconds() - t0); };
    auto in_step = [&] { return std::abs(drift()) < 0.1; };
    EXPECT_TRUE(wait_for(in_step)) << drift();

    host.refuse_opens(true);
    host.fail_streams({true, ""});
    ASSERT_TRUE(wait_for([&] { return !capture->alive(); }));
    // Long enough to tell: a timeline that stood still during the outage would be 0.5 s behind,
    // five times the limit.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(wait_for(in_step)) << drift();  // silence at the device rate while down
    host.refuse_opens(false);
    ASSERT_TRUE(wait_for([&] { return capture->alive(); }));
    // The fake microphone reads about -6 dB, so a level above -7 can't come from the silence
    // filled in during the outage.
    ASSERT_TRUE(wait_for([&] { return capture->last_level_db() > -7; }));  // real samples again
    EXPECT_TRUE(wait_for(in_step)) << drift();
    // The log uses the name that was asked for, here none and so "default", not the "Mic" it led
    // to.
    EXPECT_TRUE(logs.contains("input default: open again after"));
}

TEST(SoundDevice, AnOutputReopenSkipsThePositionsOfTheOutage) {
    FakeHost host;
    host.add(output("Speakers"));
    auto out = std::make_shared<Output>(0.05, 256);
    auto dev = open_output(host, "Speakers", out, quick());
    ASSERT_TRUE(dev.ok()) << dev.error();
    ASSERT_TRUE(out->wait_started(20));
    // The wall time at which position 0 would have been handed out, had the output run steadily
    // from the start.
    double t0 = wall_seconds() - out->handed_position() / 48000.0;
    auto drift = [&] { return out->handed_position() / 48000.0 - (wall_seconds() - t0); };
    host.refuse_opens(true);
    host.fail_streams({true, ""});
    ASSERT_TRUE(wait_for([&] { return !out->is_live(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    host.refuse_opens(false);
    ASSERT_TRUE(wait_for([&] { return out->is_live(); }));
    // Positions kept from before the outage would stay 0.7 s behind.
    EXPECT_TRUE(wait_for([&] { return std::abs(drift()) < 0.1; })) << drift();
}

TEST(SoundDevice, ASilentDriverCountsAsFailed) {
    log::Capture logs;
    FakeHost host;
    host.add(output("Speakers"));
    auto out = std::make_shared<Output>(0.05, 256);
    auto dev = open_output(host, "Speakers", out, quick());
    ASSERT_TRUE(dev.ok()) << dev.error();
    // The callbacks stop but no error is reported, so only the watch on the time since the last
    // callback can notice.
    host.stall(true);
    ASSERT_TRUE(wait_for([&] { return !out->is_live(); }));
    host.stall(false);
    ASSERT_TRUE(wait_for([&] { return logs.contains("output Speakers: open again after"); }));
    EXPECT_TRUE(logs.contains("output Speakers: stream failed (no output callback for 1 s); reopening"));
}

TEST(SoundDevice, StaleAndRepeatedErrorsAreOnlyLogged) {
    log::Capture logs;
    FakeHost host;
    host.add(input("Mic"));
    auto capture = std::make_shared<Capture>();
    auto in = open_input(host, "Mic", capture, quick());
    ASSERT_TRUE(in.ok()) << in.error();
    host.fail_streams({false, "first"});
    ASSERT_TRUE(wait_for([&] { return logs.contains("input Mic: open again after"); }));
    // Counted after the reopen is logged, so that this expected second open isn't taken for a
    // reaction to the stale error.
    std::size_t opens = host.opened().size();
    host.error_callback(0)({false, "stale"});  // from the stream that already failed
    // Several times the first retry delay of 0.05 s, so a wrongly started reopen would show up in
    // the count.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(logs.contains("input: A backend-specific error has occurred: stale"));
    EXPECT_EQ(host.opened().size(), opens);  // no reopen for it
    EXPECT_TRUE(capture->alive());
}

TEST(SoundDevice, CloseGivesUpOnABlockedDriverAfterItsLimit) {
    log::Capture logs;
    FakeHost host;
    host.add(output("Speakers"));
    auto out = std::make_shared<Output>(0.05, 256);
    DeviceTimings t = quick();
    t.close_secs = 1;
    auto dev = open_output(host, "Speakers", out, t);
    ASSERT_TRUE(dev.ok()) << dev.error();
    // From here on the fake driver doesn't return from releasing the stream, which leaves the
    // closing side to its time limit.
    host.block_release(true);
    auto t0 = std::chrono::steady_clock::now();
    close_stream(dev.value());
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // The lower bound shows that the full limit of 1 s was waited out, the upper one that the call
    // did return while the driver was still blocked.
    EXPECT_GE(took, 1.0);
    EXPECT_LT(took, 4.0);
    std::string line =
        "audio: a stream did not close within 1 s (the sound card driver not returning): left to close on its own";
    // Counted rather than searched for, since the message must appear exactly once.
    int lines = 0;
    for (const auto& r : logs.records()) lines += r.message == line;
    EXPECT_EQ(lines, 1);
    close_stream(dev.value());  // a second close has nothing left to wait for
    // The thread left behind is still held in the fake host, a local of this test, so it is let go
    // and given time to end before the host is destroyed.
    host.block_release(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the thread ends on its own
}

}  // namespace
}  // namespace corvane::audio
