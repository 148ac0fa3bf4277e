// `AudioTest`: the audio test panel, the station tests that need no engine.
//   - The input preview opens a sound-card input into a `Capture` and sends
//     its level, peak and noise floor as "audio-level" events ten times a
//     second until it is stopped ("corvane-preview" holds the input,
//     "corvane-levels" sends the events).
//   - The test tone plays 1500 Hz on the configured output ("corvane-tone"),
//     with or without push-to-talk, its live level sent as "audio-level" too;
//     the command waits for it (10 s at most, every wait inside has a limit).
//   - The push-to-talk test keys the configured push-to-talk for a few seconds.
// The tone and the push-to-talk test exclude each other and themselves ("a
// test is already running"); the preview runs beside either.
//
// Lock: `mu_` guards the three records and is held only to read or change
// them and to pass a gain or an amplitude on (the capture's own lock inside
// it); no device is opened and no thread waited for under it.
//
//     audio->start_preview(app, "alsa", "corvane_rx", 0.0);
//     auto said = audio->start_tone(app, config, {3.0, 0.5f, false});  // "1500 Hz for 3.0 s at -6.0 dBFS without PTT"
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "corvane/audio/ptt/ptt.hpp"
#include "corvane/audio/sound/capture.hpp"
#include "corvane/audio/sound/level_events.hpp"
#include "corvane/audio/sound/sound_device.hpp"
#include "corvane/audio/sound/transmission.hpp"
#include "corvane/base/result.hpp"
#include "corvane/gui/app_handle.hpp"
#include "corvane/host/config.hpp"
#include "corvane/host/observer_opts.hpp"
#include "corvane/join_deadline.hpp"
#include "corvane/mutex.hpp"

namespace corvane::gui {

class PttKeyer;

// Builds the push-to-talk a test keys from the configuration: none for VOX,
// or the error text. The default is `build_ptt` (test_ptt.hpp).
using PttBuilder = std::function<Result<std::shared_ptr<audio::Ptt>>(const host::Config&)>;

// The panel's time limits; the defaults are the house values, tests shorten them.
struct AudioTestTimings {
    double open_wait_secs = 5.0;      // the preview's input must open within this
    double preview_poll_secs = 0.02;  // the preview thread looks at its stop flag this often
    double output_start_secs = 5.0;   // the tone's output must run within this
    double join_secs = 10.0;          // a level thread past this is left to end on its own
    double tone_limit_secs = 60.0;    // a tone thread past this is left to end on its own
    audio::LevelTiming levels;
    audio::DeviceTimings devices;
    audio::TransmitTiming transmit;
};

// Clears the panel's busy flag when dropped (see `AudioTest::ensure_idle`).
class BusyGuard {
public:
    explicit BusyGuard(std::function<void()> clear) : clear_(std::move(clear)) {}
    BusyGuard(BusyGuard&& o) noexcept : clear_(std::exchange(o.clear_, nullptr)) {}
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;
    BusyGuard& operator=(BusyGuard&&) = delete;
    ~BusyGuard() {
        if (clear_) clear_();
    }

private:
    std::function<void()> clear_;
};

class AudioTest {
public:
    // `host` null: the system's sound cards, looked up on first use (so a
    // program that never tests audio never loads ALSA's configuration).
    explicit AudioTest(AudioTestTimings timings = {}, audio::AudioHost* host = nullptr,
                       PttBuilder ptt_builder = nullptr);
    ~AudioTest();
    AudioTest(const AudioTest&) = delete;
    AudioTest& operator=(const AudioTest&) = delete;

    // Opens the input (at most the open wait) and starts its level events; a
    // preview already running on the same backend and device only takes the gain.
    Status start_preview(std::shared_ptr<AppHandle> app, const std::string& backend, const std::string& device,
                         double gain_db);
    void set_preview_gain(double gain_db);
    // Stops the input preview and waits for its threads; nothing else.
    void stop();

    // Plays the tone and answers "1500 Hz for 3.0 s at -6.0 dBFS without PTT"
    // once it has been played (or stopped).
    Result<std::string> start_tone(const std::shared_ptr<AppHandle>& app, const host::Config& config,
                                   const host::ToneOpts& opts);
    void set_tone_amp(float amp);
    // Asks a running tone to fade out (it is not waited for).
    void stop_tone();

    // Keys the configured push-to-talk for secs (0.2 to 5) and releases it.
    Result<std::string> ptt_test(const host::Config& config, double secs);

    // Sets busy, or "a test is already running" while a tone or another
    // push-to-talk test runs.
    Result<BusyGuard> ensure_idle();

    bool preview_running();
    bool tone_running();

private:
    struct Preview {
        std::string backend;
        std::string device;
        std::shared_ptr<audio::Capture> capture;
        std::shared_ptr<std::atomic<bool>> stop;
        std::optional<JoinHandle> levels;
    };
    struct Tone {
        std::shared_ptr<std::atomic<float>> amp;
        std::shared_ptr<std::atomic<bool>> stop;
    };
    audio::AudioHost& host();
    void stop_record(Preview record);
    // The tone thread's work: the seconds of sound queued, or the error.
    Result<double> play_tone(const std::shared_ptr<AppHandle>& app, const host::Config& config, double secs,
                             const Tone& tone, const std::shared_ptr<PttKeyer>& keyer);

    const AudioTestTimings timings_;
    audio::AudioHost* host_;
    PttBuilder ptt_builder_;
    Mutex mu_;
    std::optional<Preview> preview_ GUARDED_BY(mu_);
    std::optional<Tone> tone_ GUARDED_BY(mu_);
    bool busy_ GUARDED_BY(mu_) = false;
};

}  // namespace corvane::gui
