#include "corvane/gui/audio_test_panel.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "corvane/audio/sound/test_tone.hpp"
#include "corvane/audio/trusdx/trusdx.hpp"
#include "corvane/base/text.hpp"
#include "corvane/gui/ptt_keyer.hpp"
#include "corvane/gui/test_ptt.hpp"
#include "corvane/host/config_validate.hpp"
#include "corvane/log/log.hpp"
#include "corvane/oneshot.hpp"
#include "corvane/thread.hpp"

namespace corvane::gui {
namespace {

constexpr const char* kLog = "corvane::gui::audio";
constexpr std::int64_t kHandOverMargin = 256;

// The open result of a preview's input, handed from its thread to the
// waiting command; a result nobody waits for any more is simply kept.
using OpenResult = Oneshot<Status>;

// The result, or nothing when none came in time (every way out of the
// preview thread sends one first).
std::optional<Status> wait_open(OpenResult& opened, double secs) {
    std::optional<Status> result;
    (void)opened.wait_until(std::chrono::steady_clock::now() + std::chrono::duration<double>(secs), result);
    return result;
}

std::string trim(std::string_view s) {
    auto b = s.find_first_not_of(" \t\r\n\v\f");
    if (b == std::string_view::npos) return "";
    auto e = s.find_last_not_of(" \t\r\n\v\f");
    return std::string(s.substr(b, e - b + 1));
}

// The device rule: trimmed, the empty name and "default" are the system's
// default device; any other name is looked up by the sound-card layer.
std::optional<std::string> device_choice(std::string_view name) {
    std::string t = trim(name);
    if (t.empty() || t == "default") return std::nullopt;
    return t;
}

audio::LevelEmitter emitter_for(std::shared_ptr<AppHandle> app) {
    return [app = std::move(app)](std::string payload) { app->emit(audio::kLevelEvent, std::move(payload)); };
}

}  // namespace

AudioTest::AudioTest(AudioTestTimings timings, audio::AudioHost* host, PttBuilder ptt_builder)
    : timings_(timings), host_(host), ptt_builder_(ptt_builder ? std::move(ptt_builder) : PttBuilder(build_ptt)) {}

// A preview still running is stopped, so none of its threads outlives the panel unjoined.
AudioTest::~AudioTest() {
    stop_tone();
    stop();
}

audio::AudioHost& AudioTest::host() { return host_ ? *host_ : audio::system_audio_host(); }

bool AudioTest::preview_running() {
    MutexLock lock(mu_);
    return preview_.has_value();
}

bool AudioTest::tone_running() {
    MutexLock lock(mu_);
    return tone_.has_value();
}

// --- the input preview ---

Status AudioTest::start_preview(std::shared_ptr<AppHandle> app, const std::string& backend, const std::string& device,
                                double gain_db) {
    std::string name = trim(device);
    {
        MutexLock lock(mu_);
        if (preview_ && preview_->backend == backend && preview_->device == name && !preview_->stop->load()) {
            preview_->capture->set_gain(gain_db);
            return {};
        }
    }
    stop();

    auto capture = std::make_shared<audio::Capture>();
    capture->set_gain(gain_db);
    auto stop_flag = std::make_shared<std::atomic<bool>>(false);
    auto opened = std::make_shared<OpenResult>();
    auto& host_ref = host();
    auto timings = timings_;

    auto preview = TRY(spawn_joinable("corvane-preview", [=, &host_ref] {
        if (backend != host::kSystemAudioBackend) {
            opened->send(fail("no preview for the " + backend + " backend"));
            return;
        }
        auto in = audio::open_input(host_ref, device_choice(name), capture, timings.devices);
        if (!in.ok()) {
            opened->send(fail(in.error()));
            return;
        }
        opened->send({});
        while (!stop_flag->load())
            std::this_thread::sleep_for(std::chrono::duration<double>(timings.preview_poll_secs));
        audio::drop_device(std::move(in).value().handle);
    }));

    auto result = wait_open(*opened, timings_.open_wait_secs);
    if (!result) {
        // The open may still come: the thread sees the flag and closes what it opened.
        stop_flag->store(true);
        preview.thread.detach();
        return fail(fmt::format("the input did not open within {} s", timings_.open_wait_secs));
    }
    if (!result->ok()) {
        join_with_deadline(std::move(preview), timings_.join_secs);
        return fail((name.empty() ? std::string("default input") : name) + ": " + result->error());
    }

    auto emit = emitter_for(std::move(app));
    auto level_timing = timings_.levels;
    auto join_secs = timings_.join_secs;
    auto held = std::make_shared<JoinHandle>(std::move(preview));
    auto levels = spawn_joinable("corvane-levels", [emit, capture, stop_flag, level_timing, join_secs, held] {
        audio::preview_levels(emit, *capture, *stop_flag, level_timing);
        // The preview thread closes the input once it sees the flag.
        if (!join_with_deadline(std::move(*held), join_secs))
            CV_WARN(kLog, "audio: the preview's input did not close within {} s", join_secs);
    });
    if (!levels.ok()) {
        // The preview thread sees the flag, closes its input and ends on its own.
        stop_flag->store(true);
        if (held->thread.joinable()) held->thread.detach();
        return fail(levels.error());
    }

    std::optional<Preview> replaced;
    {
        MutexLock lock(mu_);
        // Another start may have stored its preview meanwhile: this one wins.
        if (preview_) replaced = std::move(preview_);
        preview_ = Preview{backend, name, capture, stop_flag, std::move(levels).value()};
    }
    if (replaced) stop_record(std::move(*replaced));
    return {};
}

void AudioTest::set_preview_gain(double gain_db) {
    MutexLock lock(mu_);
    if (preview_) preview_->capture->set_gain(gain_db);
}

void AudioTest::stop_record(Preview record) {
    record.stop->store(true);
    if (record.levels && !join_with_deadline(std::move(*record.levels), timings_.join_secs))
        CV_WARN(kLog, "audio: the preview did not end within {} s", timings_.join_secs);
}

void AudioTest::stop() {
    std::optional<Preview> record;
    {
        MutexLock lock(mu_);
        record = std::move(preview_);
        preview_.reset();
    }
    if (record) stop_record(std::move(*record));
}

// --- the test tone ---

void AudioTest::set_tone_amp(float amp) {
    MutexLock lock(mu_);
    if (tone_) tone_->amp->store(std::clamp(amp, 0.01f, 1.0f));
}

void AudioTest::stop_tone() {
    MutexLock lock(mu_);
    if (tone_) tone_->stop->store(true);
}

Result<double> AudioTest::play_tone(const std::shared_ptr<AppHandle>& app, const host::Config& config, double secs,
                                    const Tone& tone, const std::shared_ptr<PttKeyer>& keyer) {
    const auto& backend = config.audio.backend;
    if (backend != host::kSystemAudioBackend)
        return fail("no output test for the " + backend + " backend here: start the engine to test it");

    auto output = std::make_shared<audio::Output>(config.audio.tlength_ms / 1000.0, kHandOverMargin);
    auto started = audio::start_device(host(), audio::Direction::Output, device_choice(config.audio.output),
                                       audio::OutputSink{output}, timings_.devices);
    if (!started.ok()) return fail("output " + config.audio.output + ": " + started.error());
    auto device = std::move(started).value().handle;
    if (!output->wait_started(timings_.output_start_secs)) {
        audio::drop_device(std::move(device));
        return fail("the output did not start");
    }

    audio::Transmission tx(output, keyer, timings_.transmit);
    auto levels_stop = std::make_shared<std::atomic<bool>>(false);
    auto emit = emitter_for(app);
    auto level_timing = timings_.levels;
    auto levels = spawn_joinable("corvane-tonelvl", [emit, output, levels_stop, level_timing] {
        audio::tone_levels(emit, *output, *levels_stop, level_timing);
    });
    if (!levels.ok()) CV_WARN(kLog, "audio: the tone plays without its levels: {}", levels.error());

    auto count = std::clamp<std::int64_t>(std::llround(secs * audio::kToneRate), 24000, 480000);
    audio::ToneSource source(count, tone.amp, tone.stop);
    auto [first, end] = tx.transmit(source, count, true);

    tx.release();
    levels_stop->store(true);
    if (levels.ok() && !join_with_deadline(std::move(levels).value(), timings_.join_secs))
        CV_WARN(kLog, "audio: the tone's level events did not end within {} s", timings_.join_secs);
    output->close();
    audio::drop_device(std::move(device));
    return static_cast<double>(end - first) / audio::kToneRate;
}

Result<std::string> AudioTest::start_tone(const std::shared_ptr<AppHandle>& app, const host::Config& config,
                                          const host::ToneOpts& opts) {
    Tone tone{std::make_shared<std::atomic<float>>(std::clamp(opts.amp, 0.01f, 1.0f)),
              std::make_shared<std::atomic<bool>>(false)};
    // The settings as shown may not have been checked: a lead, tail or limit
    // out of range could hold the transmitter keyed past every limit here.
    if (opts.ptt) TRY(host::validate_ptt_timing(config));
    // Claim the panel before any push-to-talk is built: building one sets its
    // line to the released level, which would take down the transmitter of a
    // test that already runs on the same port.
    {
        MutexLock lock(mu_);
        if (busy_ || tone_) return fail("a test is already running");
        tone_ = tone;
    }
    struct ClearTone {
        AudioTest* self;
        ~ClearTone() {
            MutexLock lock(self->mu_);
            self->tone_.reset();
        }
    } clear{this};

    std::shared_ptr<audio::Ptt> ptt;
    std::shared_ptr<PttKeyer> keyer;
    if (opts.ptt) {
        auto built = ptt_builder_(config);
        if (!built.ok()) return fail(built.error());
        ptt = *built;
        if (ptt) keyer = std::make_shared<PttKeyer>(ptt);
    }

    double secs = std::clamp(opts.secs, 0.5, 10.0);
    if (std::isnan(opts.secs)) secs = 0.5;
    auto out = std::make_shared<Oneshot<Result<double>>>();
    auto thread = TRY(spawn_joinable("corvane-tone", [this, out, app, config, secs, tone, keyer] {
        out->send(play_tone(app, config, secs, tone, keyer));
    }));
    // The tone lasts at most 10 s and every wait inside has its own limit;
    // this one only keeps a stuck driver from holding the command for good.
    if (!join_with_deadline(std::move(thread), timings_.tone_limit_secs))
        return fail(fmt::format("the tone did not end within {} s", timings_.tone_limit_secs));

    // The thread has ended: what it sent is there now or never.
    std::optional<Result<double>> result;
    (void)out->wait_until(std::chrono::steady_clock::now(), result);
    if (!result) return fail("the tone thread failed");
    double played = TRY(*result);

    // What happened to the push-to-talk is said as it was: a line the
    // watchdog took down or that is still keyed is a failure, not a tone
    // sent with PTT.
    auto* watched = dynamic_cast<audio::WatchedPtt*>(ptt.get());
    if (watched && watched->keyed())
        return fail("release failed: " + keyer->release_error().value_or("the push-to-talk is still keyed"));
    if (auto cut = watched ? watched->cut_after() : std::nullopt)
        return fail(
            fmt::format("the watchdog released the push-to-talk after {:.1f} s: ptt.max {} s is shorter than the tone",
                        *cut, text::format_float(watched->max())));
    std::string how;
    // No PTT asked reads as a PTT that never keyed and failed nothing; it
    // stands first so that the VOX line does not claim it.
    if (!opts.ptt) how = "without PTT";  // NOLINT(bugprone-branch-clone)
    else if (config.ptt.method == "vox") how = "(VOX keys on it)";
    else if (keyer && keyer->keyed_once()) how = "with PTT";
    else if (keyer && keyer->key_error() && keyer->key_unconfirmed())
        how = "with PTT not confirmed (key: " + *keyer->key_error() + "; released)";
    else if (keyer && keyer->key_error()) how = "without PTT (key: " + *keyer->key_error() + ")";
    else how = "without PTT";
    double db = 20.0 * std::log10(tone.amp->load());
    return fmt::format("{} Hz for {:.1f} s at {:.1f} dBFS {}", audio::kToneHz, played, db, how);
}

// --- the push-to-talk test ---

Result<BusyGuard> AudioTest::ensure_idle() {
    MutexLock lock(mu_);
    if (busy_ || tone_) return fail("a test is already running");
    busy_ = true;
    return BusyGuard([this] {
        MutexLock lock(mu_);
        busy_ = false;
    });
}

Result<std::string> AudioTest::ptt_test(const host::Config& config, double secs) {
    using Clock = std::chrono::steady_clock;
    auto ms_since = [](Clock::time_point t) {
        return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
    };
    secs = std::isnan(secs) ? 0.2 : std::clamp(secs, 0.2, 5.0);
    const auto& method = config.ptt.method;
    if (method == "vox")
        return fail(
            "VOX keys the radio on audio, so there is nothing to key without it: use the Audio out Test with PTT (it "
            "transmits a tone)");
    TRY(host::validate_ptt_timing(config));
    auto guard = TRY(ensure_idle());
    if (method == "trusdx")
        return audio::trusdx_ptt_test(std::string(text::trim(config.audio.trusdx_port)), secs).to_result();
    auto ptt = TRY(ptt_builder_(config));
    if (!ptt) return fail("ptt method " + method);

    std::string desc = ptt->describe();
    auto t0 = Clock::now();
    auto keyed = ptt->key(true);
    double key_ms = ms_since(t0);
    // A ptt.max shorter than the hold lets the watchdog take the key down
    // first: the answer must not say it stayed keyed for the whole time.
    auto* watched = dynamic_cast<audio::WatchedPtt*>(ptt.get());
    bool cut_short = false;
    if (keyed.ok()) {
        auto until = t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(secs));
        while (Clock::now() < until) {
            if (watched && !watched->keyed()) {
                cut_short = true;
                break;
            }
            std::this_thread::sleep_until(std::min(until, Clock::now() + std::chrono::milliseconds(10)));
        }
    }
    double held = ms_since(t0) / 1000.0;
    auto t1 = Clock::now();
    // Released also when the key failed: a method may have keyed before it reported the failure.
    auto released = ptt->key(false);
    double release_ms = ms_since(t1);
    if (!keyed.ok() && audio::key_unconfirmed(keyed.failure())) {
        // The key went out and no answer came: it may have keyed.
        if (!released.ok())
            return fail("key not confirmed: " + keyed.error() + ": release failed: " + released.error());
        return fail("key not confirmed: " + keyed.error() + ": released");
    }
    if (!keyed.ok()) return fail("key: " + keyed.error());
    if (cut_short)
        return fail(
            fmt::format("the watchdog released the push-to-talk after {:.1f} s: ptt.max {} s is shorter than the test",
                        held, text::format_float(watched->max())));
    if (!released.ok()) return fail("release: " + released.error());
    return fmt::format("{}: keyed for {:.1f} s and released (key {:.0f} ms, release {:.0f} ms)", desc, held, key_ms,
                       release_ms);
}

}  // namespace corvane::gui
