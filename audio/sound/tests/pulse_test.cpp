// The sound-card layer against a real PulseAudio server: a null sink played
// through ALSA and recorded back from its monitor (pulse_fixture.hpp).
#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <numbers>
#include <optional>
#include <thread>

#include "corvane/audio/sound/alsa_host.hpp"
#include "corvane/audio/sound/device_list.hpp"
#include "corvane/audio/sound/sound_device.hpp"
#include "corvane/audio/sound/transmission.hpp"
#include "corvane/base/wall_clock.hpp"
#include "corvane/log/log.hpp"
#include "fake_device.hpp"
#include "fake_host.hpp"
#include "pulse_loopback.hpp"
#include "pulse_suite.hpp"

namespace corvane::audio {
namespace {

using testing::open_pulse_loopback;
using testing::pulse;
using testing::RecordingKeyer;
using testing::wait_for;

// A sine at 1500 Hz; its start is the first sample above a small threshold.
class Sine : public SampleSource {
public:
    explicit Sine(float amp) : amp_(amp) {}
    std::vector<float> next(std::int64_t start, std::int64_t count) override {
        std::vector<float> v(static_cast<std::size_t>(count));
        for (std::int64_t i = 0; i < count; ++i)
            v[i] = amp_ * static_cast<float>(std::sin(2 * std::numbers::pi * 1500.0 * double(start + i) / 48000));
        return v;
    }

private:
    float amp_;
};

class Pulse : public testing::PulseSuite {
protected:
    AudioHost& host() { return system_audio_host(); }

    // A fresh null sink takes up to two seconds to start consuming, so the
    // silent-driver limit keeps its 4 s.
    static DeviceTimings quick() {
        DeviceTimings t;
        t.watch_secs = 0.05;
        t.close_secs = 2;
        return t;
    }

    // The first index from `from` whose sample passes `level`, or -1.
    static std::int64_t onset(Capture& c, std::int64_t from, float level) {
        auto s = c.samples(from, c.total_samples());
        for (std::size_t i = 0; i < s.size(); ++i)
            if (std::fabs(s[i]) > level) return from + static_cast<std::int64_t>(i);
        return -1;
    }
    static std::int64_t last_above(Capture& c, std::int64_t from, float level) {
        auto s = c.samples(from, c.total_samples());
        for (std::size_t i = s.size(); i-- > 0;)
            if (std::fabs(s[i]) > level) return from + static_cast<std::int64_t>(i);
        return -1;
    }
};

TEST_F(Pulse, ListsTheTestDevicesAndOpensOnlyListedNames) {
    auto list = list_audio_devices(host());
    EXPECT_NE(std::find(list.begin(), list.end(), DeviceEntry{"sink", "corvane_tx"}), list.end());
    EXPECT_NE(std::find(list.begin(), list.end(), DeviceEntry{"source", "corvane_rx"}), list.end());
    for (const auto& e : list) EXPECT_FALSE(AlsaHost::is_converter(e.name)) << e.name;
    auto rx = find_device(host(), Direction::Input, "corvane_r");
    ASSERT_TRUE(rx.ok()) << rx.error();
    EXPECT_EQ(rx->name, "corvane_rx");

    // An ALSA name can run a command: one that is not listed never reaches ALSA.
    std::string marker = std::string(getenv("HOME")) + "/ran";
    HostDevice evil{"file:FILE=|touch " + marker + ",FORMAT=raw"};
    auto s = host().open_output(
        evil, 2, 48000, [](float*, std::size_t, double) {}, [](const StreamError&) {});
    EXPECT_FALSE(s.ok());
    auto in = host().open_input(
        evil, {}, [](const void*, std::size_t) {}, [](const StreamError&) {});
    EXPECT_FALSE(in.ok());
    EXPECT_FALSE(find_device(host(), Direction::Output, evil.name).ok());
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(Pulse, AToneComesBackAtItsLevelAndOnThePlayOutClock) {
    auto lb = open_pulse_loopback(host(), quick());
    ASSERT_TRUE(lb.ok()) << lb.error();
    EXPECT_EQ(lb->in.rate, 48000u);
    auto& capture = lb->capture;
    auto& out = lb->out;

    std::int64_t from = capture->total_samples();
    Transmission tx(out, nullptr);
    Sine tone(0.5f);
    // The meter is read all along; a reading taken while the newest chunk
    // lay well inside the heard tone is the one checked, whenever a loaded
    // machine got to take it.
    struct Reading {
        std::int64_t total_before, total_after;
        double db;
    };
    std::vector<Reading> readings;
    std::atomic<bool> metering{true};
    auto meter = spawn_thread("meter-probe", [&] {
        while (metering) {
            std::int64_t before = capture->total_samples();
            double db = capture->last_level_db();
            readings.push_back({before, capture->total_samples(), db});
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    auto [first, end] = tx.transmit(tone, 48000, false);
    const auto last = end;  // a lambda may not capture a structured binding (clang 14)
    bool came_back = wait_for([&] {
        return last_above(*capture, from, 0.05f) >= 0 &&
               capture->sample_time(capture->total_samples()) > out->sample_time(last) + 0.2;
    });
    metering = false;
    meter->join();
    ASSERT_TRUE(came_back);
    std::int64_t heard = onset(*capture, from, 0.05f);
    ASSERT_GE(heard, 0);
    std::optional<double> level_mid;
    for (const auto& r : readings)
        if (r.total_before >= heard + 4800 && r.total_after <= heard + 48000 - 4800) {
            level_mid = r.db;
            break;
        }
    ASSERT_TRUE(level_mid.has_value()) << "no meter reading while the tone was heard";
    // 0.5 amplitude: -9.03 dBFS RMS.
    EXPECT_NEAR(*level_mid, 20 * std::log10(0.5 / std::sqrt(2.0)), 0.5);
    auto body = capture->samples(heard + 4800, heard + 4800 + 24000);
    double sum = 0;
    for (float x : body) sum += double(x) * x;
    EXPECT_NEAR(20 * std::log10(std::sqrt(sum / body.size())), -9.03, 0.2);

    // The tone's second sample (0.098) is the first above 0.05: it was played
    // at out->sample_time(first + 1) and heard at the capture's time for it.
    double delay = capture->sample_time(heard) - out->sample_time(first + 1);
    std::cout << "play-out to capture delay: " << delay * 1000 << " ms\n";
    EXPECT_GT(delay, -0.03);  // within a few periods of either side
    EXPECT_LT(delay, 0.15);
    std::int64_t heard_len = last_above(*capture, from, 0.05f) - heard;
    EXPECT_NEAR(static_cast<double>(heard_len), 48000, 10);
}

TEST_F(Pulse, TheTransmitterIsKeyedAroundTheHeardTone) {
    auto lb = open_pulse_loopback(host(), quick());
    ASSERT_TRUE(lb.ok()) << lb.error();
    auto& capture = lb->capture;
    auto& out = lb->out;
    std::int64_t from = capture->total_samples();

    auto keyer = std::make_shared<RecordingKeyer>(0.1, 0.02, 0.2);
    Transmission tx(out, keyer);
    Sine tone(0.5f);
    tx.transmit(tone, 24000, true);
    tx.release();
    ASSERT_TRUE(wait_for([&] { return last_above(*capture, from, 0.05f) >= 0; }));
    std::int64_t heard = onset(*capture, from, 0.05f);
    ASSERT_TRUE(wait_for([&] { return capture->total_samples() > last_above(*capture, from, 0.05f) + 4800; }));
    std::int64_t heard_end = last_above(*capture, from, 0.05f);
    const auto* key = keyer->find("key", 1);
    const auto* release = keyer->find("key", 0);
    ASSERT_TRUE(key && release);
    double tol = 0.05;
    EXPECT_LE(key->at, capture->sample_time(heard) - 0.12 + tol);
    EXPECT_GE(release->at, capture->sample_time(heard_end) + 0.2 - tol);
}

// A stopped sound server is a driver that takes nothing while its device
// still counts as live: a keyed tone must not hold the transmitter until the
// server returns (or ptt.max, here none) but end within the no-movement
// deadline of 2 s.
TEST_F(Pulse, AServerStoppedUnderAKeyedToneReleasesTheTransmitter) {
    auto out = std::make_shared<Output>(0.05, 256);
    auto dev = open_output(host(), "corvane_tx", out, quick());
    ASSERT_TRUE(dev.ok()) << dev.error();
    ASSERT_TRUE(out->wait_started(10));
    auto keyer = std::make_shared<RecordingKeyer>(0.05, 0.0, 0.02);
    Transmission tx(out, keyer);
    Sine tone(0.5f);
    std::thread player([&] { tx.transmit(tone, 3 * 48000, true); });
    auto released_at = [&]() -> std::optional<double> {
        for (const auto& c : keyer->calls())
            if (c.what == "key" && c.arg == 0) return c.at;
        return std::nullopt;
    };
    ASSERT_TRUE(wait_for([&] { return keyer->find("key", 1) != nullptr; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    pulse().pause();
    double stalled_at = wall_seconds();
    bool released = wait_for([&] { return released_at().has_value(); }, 10);
    pulse().resume();
    player.join();
    tx.release();
    ASSERT_TRUE(released) << "still keyed 10 s into the stall";
    EXPECT_LT(*released_at() - stalled_at, 4.0);
}

TEST_F(Pulse, APausedServerIsASilentDriverAndTheStreamComesBack) {
    log::Capture logs;
    auto out = std::make_shared<Output>(0.05, 256);
    auto dev = open_output(host(), "corvane_tx", out, quick());
    ASSERT_TRUE(dev.ok()) << dev.error();
    ASSERT_TRUE(out->wait_started(10));
    pulse().pause();
    // The watch gives the stream up 4 s after its last callback, but says so
    // only once the stopped server lets the stream close; the pause leaves
    // the watch 4 s more to look in, or the callbacks would be back first.
    std::this_thread::sleep_for(std::chrono::milliseconds(8000));
    pulse().resume();
    ASSERT_TRUE(wait_for([&] { return logs.contains("output corvane_tx: open again after"); }, 30));
    EXPECT_TRUE(logs.contains("output corvane_tx: stream failed (no output callback for 4 s); reopening"));
    EXPECT_TRUE(out->is_live());
    std::int64_t h = out->handed_position();
    EXPECT_TRUE(wait_for([&] { return out->handed_position() > h + 4800; }));
}

TEST_F(Pulse, ClosingOnAPausedServerGivesUpAfterTheLimit) {
    log::Capture logs;
    auto out = std::make_shared<Output>(0.05, 256);
    DeviceTimings t = quick();
    t.close_secs = 1;
    auto dev = open_output(host(), "corvane_tx", out, t);
    ASSERT_TRUE(dev.ok()) << dev.error();
    ASSERT_TRUE(out->wait_started(10));
    pulse().pause();
    auto t0 = std::chrono::steady_clock::now();
    close_stream(dev.value());
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    pulse().resume();
    EXPECT_GE(took, 1.0);
    EXPECT_LT(took, 5.0);
    EXPECT_TRUE(logs.contains(
        "audio: a stream did not close within 1 s (the sound card driver not returning): left to close on its own"));
}

TEST_F(Pulse, AnEndedServerFailsBothStreamsWhichReopenWhenItReturns) {
    log::Capture logs;
    testing::LoopbackWaits waits;
    waits.heard = 9600;
    auto lb = open_pulse_loopback(host(), quick(), waits);
    ASSERT_TRUE(lb.ok()) << lb.error();
    auto& capture = lb->capture;
    auto& out = lb->out;
    double t0 = capture->sample_time(0);
    auto drift = [&] { return capture->next_index() / 48000.0 - (wall_seconds() - t0); };
    double drift_before = drift();

    pulse().crash();
    ASSERT_TRUE(wait_for([&] { return !capture->alive() && !out->is_live(); }, 20));
    ASSERT_TRUE(wait_for(
        [&] {
            return logs.contains("input corvane_rx: reopen failed: ") &&
                   logs.contains("output corvane_tx: reopen failed: ");
        },
        20));
    EXPECT_TRUE(logs.contains("input corvane_rx: stream failed ("));
    // A filler held up by a loaded machine catches up, while a timeline at
    // the wrong rate or with a jump stays off: the drift is waited for.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Silence at the device rate meanwhile.
    EXPECT_TRUE(wait_for([&] { return std::abs(drift() - drift_before) < 0.1; })) << drift() - drift_before;

    ASSERT_TRUE(pulse().start()) << pulse().problem();
    ASSERT_TRUE(wait_for([&] { return capture->alive() && out->is_live(); }, 30));
    EXPECT_TRUE(logs.contains("input corvane_rx: open again after"));
    EXPECT_TRUE(logs.contains("output corvane_tx: open again after"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // No jump in the timeline.
    EXPECT_TRUE(wait_for([&] { return std::abs(drift() - drift_before) < 0.15; })) << drift() - drift_before;
}

TEST_F(Pulse, ADeviceThatLeavesTheListIsNotReopenedUntilItReturns) {
    log::Capture logs;
    auto capture = std::make_shared<Capture>();
    auto in = open_input(host(), "corvane_rx", capture, quick());
    ASSERT_TRUE(in.ok()) << in.error();
    pulse().write_asoundrc(false);
    snd_config_update_free_global();  // the list is read again, as after an unplug
    pulse().crash();
    ASSERT_TRUE(pulse().start()) << pulse().problem();
    ASSERT_TRUE(wait_for(
        [&] { return logs.contains("input corvane_rx: reopen failed: no input device Some(\"corvane_rx\")"); }, 20));
    auto list = list_audio_devices(host());
    EXPECT_EQ(std::find(list.begin(), list.end(), DeviceEntry{"source", "corvane_rx"}), list.end());

    pulse().write_asoundrc(true);
    snd_config_update_free_global();
    ASSERT_TRUE(wait_for([&] { return logs.contains("input corvane_rx: open again after"); }, 20));
}

}  // namespace
}  // namespace corvane::audio
