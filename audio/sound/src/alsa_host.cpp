/*
 * Talks to sound cards through ALSA: lists PCM names, queries what they support and runs open
 * streams. Each host call that opens a PCM holds the host lock and first checks the name against a
 * fresh device list. A stream is a core shared by its owner and an I/O thread, which moves blocks
 * between the PCM and the data callback until it is stopped or an error cannot be recovered. Such
 * an error goes to the error callback and ends the loop, so reopening is the owner's work.
 * Building a stream does not start it; play() does.
 */
#include "corvane/audio/sound/alsa_host.hpp"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <thread>

#include "corvane/io_error.hpp"
#include "corvane/log/log.hpp"
#include "corvane/thread.hpp"

namespace corvane::audio {
namespace {

constexpr const char* kLog = "corvane_audio::alsa";
// Upper bound on one wait in the I/O loop. A stop does not depend on it, since the eventfd wakes
// the poll at once.
constexpr int kPollMs = 100;
// A stream's release waits this long for its I/O thread (blocked in the
// driver), then leaves it to close the PCM on its own. The owner's own close
// limit (5 s) is shorter, so the owner is never the one held.
constexpr double kReleaseSecs = 30.0;

// ALSA calls this with a printf-style message. Text beyond 511 characters is cut, and the error
// text is added only when err is not 0.
void alsa_error_to_log(const char* file, int line, const char* function, int err, const char* fmt, ...) {
    if (!log::enabled(log::Level::Debug)) return;
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    CV_DEBUG(kLog, "alsa {}:{} {}: {}{}{}", file ? file : "?", line, function ? function : "?", buf, err ? ": " : "",
             err ? snd_strerror(err) : "");
}

// Multi-byte formats are the little-endian ones, which a little-endian machine can read directly
// as native numbers.
snd_pcm_format_t alsa_format(SampleFormat f) {
    switch (f) {
        case SampleFormat::F32: return SND_PCM_FORMAT_FLOAT_LE;
        case SampleFormat::I16: return SND_PCM_FORMAT_S16_LE;
        case SampleFormat::I32: return SND_PCM_FORMAT_S32_LE;
        case SampleFormat::F64: return SND_PCM_FORMAT_FLOAT64_LE;
        case SampleFormat::U16: return SND_PCM_FORMAT_U16_LE;
        case SampleFormat::I8: return SND_PCM_FORMAT_S8;
        case SampleFormat::U8: return SND_PCM_FORMAT_U8;
        case SampleFormat::U32: return SND_PCM_FORMAT_U32_LE;
    }
    // Reached only by a value outside the enum. Having no default case lets the compiler warn when
    // a new format is not mapped.
    return SND_PCM_FORMAT_FLOAT_LE;
}

Error alsa_fail(int err) { return fail(snd_strerror(err)); }

snd_pcm_stream_t alsa_stream(Direction d) {
    return d == Direction::Input ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK;
}

// An open PCM that closes itself.
struct Pcm {
    snd_pcm_t* pcm = nullptr;
    ~Pcm() {
        if (pcm) snd_pcm_close(pcm);
    }
};

// Non-blocking mode makes a busy device fail at once instead of waiting, and makes reads and
// writes return -EAGAIN, which recover() accepts. The caller owns the returned handle and must
// close it.
Result<snd_pcm_t*> open_pcm(const std::string& name, Direction d) {
    snd_pcm_t* pcm = nullptr;
    int rc = snd_pcm_open(&pcm, name.c_str(), alsa_stream(d), SND_PCM_NONBLOCK);
    if (rc < 0) return alsa_fail(rc);
    return pcm;
}

// The shared core of one stream: owned by the stream object and by its I/O
// thread, so a thread left behind in the driver still has what it uses.
struct StreamCore {
    snd_pcm_t* pcm = nullptr;
    Direction dir = Direction::Input;
    SampleFormat format = SampleFormat::F32;
    int channels = 1;
    unsigned rate = 48000;
    // Frames per block. set_hw replaces this with the size the device granted, and run() sizes its
    // buffer from it.
    snd_pcm_uframes_t period = 480;
    InputCallback on_input;
    OutputCallback on_output;
    ErrorCallback on_error;
    // Eventfd that ends the I/O loop, polled beside the PCM's own descriptors.
    int stop_fd = -1;
    // Set once run() has returned, so no callback runs after it. The stream's destructor reads it
    // to choose between join and detach.
    std::atomic<bool> finished{false};
    std::atomic<std::uint64_t> underruns{0};

    // Runs when the last holder lets go. After a detach that is the I/O thread, so the PCM is
    // never closed while the loop still uses it.
    ~StreamCore() {
        if (pcm) snd_pcm_close(pcm);
        if (stop_fd >= 0) close(stop_fd);
    }

    // Called on the I/O thread with a negative ALSA code; false ends the loop.
    bool recover(long err) {
        if (err == -EAGAIN) return true;
        if (err == -EPIPE || err == -ESTRPIPE) {
            // A suspend during playback is counted here too, not only an empty buffer.
            if (dir == Direction::Output) underruns.fetch_add(1, std::memory_order_relaxed);
            int rc = err == -ESTRPIPE ? snd_pcm_resume(pcm) : 0;
            // An xrun always needs a prepare; a suspended PCM gets one only when resuming it
            // failed.
            if (err == -EPIPE || rc < 0) rc = snd_pcm_prepare(pcm);
            // A prepared capture PCM stays stopped until it is started. Playback needs no such
            // call, because its start threshold of 1 lets the next write start it.
            if (rc >= 0 && dir == Direction::Input) rc = snd_pcm_start(pcm);
            if (rc >= 0) return true;
            // What gets reported is the failure of the recovery itself: an xrun whose prepare
            // returns -ENODEV is reported as a lost device.
            err = rc;
        }
        StreamError e;
        e.device_gone = err == -ENODEV;
        e.description = snd_strerror(static_cast<int>(err));
        // Called on the I/O thread and at most once per run, since the false below ends the loop.
        on_error(e);
        return false;
    }

    void run() {
        int n = snd_pcm_poll_descriptors_count(pcm);
        std::vector<pollfd> fds(static_cast<std::size_t>(std::max(n, 0)) + 1);
        // Slot 0 is the stop eventfd and the PCM's descriptors follow it, hence the + 1 offsets
        // below.
        fds[0] = {stop_fd, POLLIN, 0};
        if (n > 0) snd_pcm_poll_descriptors(pcm, fds.data() + 1, static_cast<unsigned>(n));
        // Bytes in one period: 480 frames of 2 channels in f32 take 480 * 2 * 4 = 3840.
        std::size_t bytes = period * static_cast<std::size_t>(channels) * format_bytes(format);
        std::vector<unsigned char> buf(bytes);
        bool failed = false;
        // Serve what the device has room for first, then wait: a playback PCM
        // that starts on its first write (the pulse plugin) signals nothing
        // before that write.
        while (!failed) {
            snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm);
            if (avail < 0) {
                if (!recover(avail)) failed = true;
                continue;
            }
            // Handles whole periods only. With a period of 480 and 1000 frames available, two
            // rounds leave 40, which wait for a later pass.
            while (!failed && avail >= static_cast<snd_pcm_sframes_t>(period)) {
                if (dir == Direction::Output) {
                    snd_pcm_sframes_t delay = 0;
                    // Stays negative when ALSA cannot tell the delay. Otherwise it is the sound
                    // queued ahead of this block in seconds, taken before the write: 960 frames at
                    // 48000 Hz give 0.02.
                    double gap = -1;
                    if (snd_pcm_delay(pcm, &delay) >= 0) gap = static_cast<double>(delay) / rate;
                    // The cast relies on output streams always being opened as F32. The count is
                    // in samples, not frames.
                    on_output(reinterpret_cast<float*>(buf.data()), period * channels, gap);
                    snd_pcm_sframes_t w = snd_pcm_writei(pcm, buf.data(), period);
                    if (w < 0) {
                        if (!recover(w)) failed = true;
                        break;
                    }
                    avail -= w;
                } else {
                    snd_pcm_sframes_t r = snd_pcm_readi(pcm, buf.data(), period);
                    if (r < 0) {
                        if (!recover(r)) failed = true;
                        break;
                    }
                    // A read may return less than a period, so only the samples actually read are
                    // passed on.
                    on_input(buf.data(), static_cast<std::size_t>(r) * channels);
                    avail -= r;
                }
            }
            if (failed) break;
            // A poll interrupted by a signal does not fill in revents, yet the stop check below
            // reads it in that case too.
            for (auto& f : fds) f.revents = 0;
            int rc = poll(fds.data(), fds.size(), kPollMs);
            if (rc < 0 && errno != EINTR) break;
            // The eventfd is never read, so it stays readable once written: a stop requested
            // during a callback is still seen here.
            if (fds[0].revents) break;
            if (rc <= 0) continue;  // a silent driver: the device thread's watch sees it
            unsigned short revents = 0;
            // A PCM plugin may poll descriptors whose raw events mean something else, so ALSA has
            // to translate them.
            snd_pcm_poll_descriptors_revents(pcm, fds.data() + 1, static_cast<unsigned>(n), &revents);
            if (revents & POLLERR) {
                // The state tells what failed (an xrun, a lost device or server).
                snd_pcm_state_t st = snd_pcm_state(pcm);
                long code = st == SND_PCM_STATE_XRUN           ? -EPIPE
                            : st == SND_PCM_STATE_SUSPENDED    ? -ESTRPIPE
                            : st == SND_PCM_STATE_DISCONNECTED ? -ENODEV
                                                               : snd_pcm_avail_update(pcm);
                // An error event without an error code still has to become a failure, otherwise
                // the loop could spin on a poll that keeps returning at once.
                if (code >= 0) code = -EIO;
                if (!recover(code)) failed = true;
            }
        }
        // Discards what is still queued instead of playing it out, so stopping does not wait for
        // the buffer to empty.
        snd_pcm_drop(pcm);
    }
};

class AlsaStream : public HostStream {
public:
    explicit AlsaStream(std::shared_ptr<StreamCore> core) : core_(std::move(core)) {}

    // Starts capture here so that a failure reaches the caller directly; playback starts with the
    // loop's first write. Call it at most once, because assigning over a running std::thread
    // terminates the program.
    Status play() override {
        if (core_->dir == Direction::Input) {
            int rc = snd_pcm_start(core_->pcm);
            if (rc < 0) return alsa_fail(rc);
        }
        // The thread captures the core and not this object, which may be destroyed while the
        // thread is still in the driver.
        auto core = core_;
        auto t = spawn_thread("corvane-alsa-io", [core] {
            core->run();
            core->finished.store(true);
        });
        if (!t.ok()) return std::move(t).take_error();
        thread_ = std::move(t.value());
        return {};
    }

    std::uint64_t underruns() const override { return core_->underruns.load(); }

    // A stream never played has no thread and just drops its core. Otherwise this signals the stop
    // and checks every 10 ms for the loop's end. It must not run inside a callback, where it would
    // wait the whole limit for its own thread. After a detach callbacks may still fire, so they
    // must keep alive what they use.
    ~AlsaStream() override {
        if (!thread_.joinable()) return;
        std::uint64_t one = 1;
        ssize_t w = write(core_->stop_fd, &one, sizeof one);
        (void)w;  // an eventfd write fails only on overflow, which a single stop cannot reach
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(kReleaseSecs);
        while (!core_->finished.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (core_->finished.load()) {
            thread_.join();
        } else {
            CV_WARN(kLog, "alsa: a stream's driver did not return within {} s: left to close on its own", kReleaseSecs);
            thread_.detach();
        }
    }

private:
    std::shared_ptr<StreamCore> core_;
    std::thread thread_;
};

// Format, channels and rate must be met exactly or the call fails, while period and buffer are
// only wishes. On return, period holds the size in force.
Status set_hw(snd_pcm_t* pcm, SampleFormat format, int channels, unsigned rate, snd_pcm_uframes_t& period) {
    snd_pcm_hw_params_t* hw;
    snd_pcm_hw_params_alloca(&hw);
    int rc = snd_pcm_hw_params_any(pcm, hw);
    if (rc >= 0) rc = snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED);
    if (rc >= 0) rc = snd_pcm_hw_params_set_format(pcm, hw, alsa_format(format));
    if (rc >= 0) rc = snd_pcm_hw_params_set_channels(pcm, hw, static_cast<unsigned>(channels));
    if (rc >= 0) rc = snd_pcm_hw_params_set_rate(pcm, hw, rate, 0);
    if (rc < 0) return alsa_fail(rc);
    // Asks for 10 ms periods and a buffer of four: at 48000 Hz, 480 and 1920 frames. The lower
    // bound keeps a rate under 100 from giving 0.
    period = std::max(1u, rate / 100);
    snd_pcm_uframes_t buffer = period * 4;
    int dir = 0;
    snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, &dir);
    snd_pcm_hw_params_set_buffer_size_near(pcm, hw, &buffer);
    // Success also leaves the PCM prepared, which the capture start in play() needs.
    rc = snd_pcm_hw_params(pcm, hw);
    if (rc < 0) return alsa_fail(rc);
    snd_pcm_hw_params_get_period_size(hw, &period, &dir);

    snd_pcm_sw_params_t* sw;
    snd_pcm_sw_params_alloca(&sw);
    rc = snd_pcm_sw_params_current(pcm, sw);
    // Wakes the poll only when a full period is ready, the least the I/O loop will handle.
    if (rc >= 0) rc = snd_pcm_sw_params_set_avail_min(pcm, sw, period);
    if (rc >= 0) rc = snd_pcm_sw_params_set_start_threshold(pcm, sw, 1);
    if (rc >= 0) rc = snd_pcm_sw_params(pcm, sw);
    if (rc < 0) return alsa_fail(rc);
    return {};
}

}  // namespace

std::string stream_error_text(const StreamError& e) {
    if (e.device_gone) return "The requested device is no longer available. For example, it has been unplugged.";
    return "A backend-specific error has occurred: " + e.description;
}

// The handler applies to the whole process and replaces ALSA's default of printing to stderr.
AlsaHost::AlsaHost() { snd_lib_error_set_handler(alsa_error_to_log); }

// Built on the first call and kept until the program exits, so it outlives the devices opened on
// it.
AudioHost& system_audio_host() {
    static AlsaHost host;
    return host;
}

// Compares only the part before the first colon, and exactly: "usb_stream:CARD=0" matches,
// "jackplug" does not. A matching name is left out of the list and so cannot be opened either, as
// opening checks that list.
bool AlsaHost::is_converter(const std::string& name) {
    static const char* const kConverters[] = {"lavrate", "samplerate", "speexrate", "speex",      "upmix", "vdownmix",
                                              "jack",    "oss",        "null",      "usb_stream", "a52"};
    std::string base = name.substr(0, name.find(':'));
    return std::find_if(std::begin(kConverters), std::end(kConverters), [&](const char* c) { return base == c; }) !=
           std::end(kConverters);
}

Result<std::vector<HostDevice>> AlsaHost::devices(Direction d) {
    MutexLock lock(mu_);
    return devices_locked(d);
}

// Needs mu_ held by the caller. The hint strings are allocated by ALSA for each entry and must be
// freed whether or not the entry is kept.
Result<std::vector<HostDevice>> AlsaHost::devices_locked(Direction d) {
    void** hints = nullptr;
    int rc = snd_device_name_hint(-1, "pcm", &hints);
    if (rc < 0) return alsa_fail(rc);
    std::vector<HostDevice> out;
    const char* want = d == Direction::Input ? "Input" : "Output";
    for (void** h = hints; *h; ++h) {
        char* name = snd_device_name_get_hint(*h, "NAME");
        char* ioid = snd_device_name_get_hint(*h, "IOID");
        // No IOID means the PCM works both ways.
        bool fits = ioid == nullptr || std::strcmp(ioid, want) == 0;
        if (name && fits && !is_converter(name)) out.push_back({name});
        free(name);
        free(ioid);
    }
    snd_device_name_free_hint(hints);
    return out;
}

// Takes the lock through devices(), so it must not be called with mu_ held. A failed listing and a
// missing "default" both give nullopt.
std::optional<HostDevice> AlsaHost::default_device(Direction d) {
    auto list = devices(d);
    if (!list.ok()) return std::nullopt;
    for (const auto& dev : *list)
        if (dev.name == "default") return dev;
    return std::nullopt;
}

// Reads the list anew, so a device that vanished since the caller listed it fails here with a
// clear message. Needs mu_ held.
Status AlsaHost::check_listed(const HostDevice& dev, Direction d) {
    auto list = TRY(devices_locked(d));
    if (std::find(list.begin(), list.end(), dev) == list.end())
        return fail(std::string("no ") + direction_word(d) + " device " + dev.name);
    return {};
}

// Opens the PCM just for the query, so a device that is busy may fail here. Entries follow
// kInputFormatOrder, then rising channel count; a format taking 1 to 2 channels gives two entries
// with the same rate range.
Result<std::vector<SupportedConfig>> AlsaHost::supported_input_configs(const HostDevice& dev) {
    MutexLock lock(mu_);
    TRY(check_listed(dev, Direction::Input));
    Pcm p{TRY(open_pcm(dev.name, Direction::Input))};
    snd_pcm_hw_params_t* all;
    snd_pcm_hw_params_alloca(&all);
    int rc = snd_pcm_hw_params_any(p.pcm, all);
    if (rc < 0) return alsa_fail(rc);
    snd_pcm_hw_params_t* hw;
    snd_pcm_hw_params_alloca(&hw);
    std::vector<SupportedConfig> out;
    for (SampleFormat f : kInputFormatOrder) {
        // Setting a format narrows the parameter set, so each format starts from a fresh copy of
        // the full one.
        snd_pcm_hw_params_copy(hw, all);
        if (snd_pcm_hw_params_set_format(p.pcm, hw, alsa_format(f)) < 0) continue;
        unsigned cmin = 0, cmax = 0, rmin = 0, rmax = 0;
        int dir = 0;
        snd_pcm_hw_params_get_channels_min(hw, &cmin);
        snd_pcm_hw_params_get_channels_max(hw, &cmax);
        snd_pcm_hw_params_get_rate_min(hw, &rmin, &dir);
        snd_pcm_hw_params_get_rate_max(hw, &rmax, &dir);
        // One entry per channel count, as a sound card lists them; plugins
        // that take any count are cut at 32.
        for (unsigned c = std::max(cmin, 1u); c <= std::min(cmax, 32u); ++c)
            out.push_back({f, static_cast<int>(c), rmin, rmax});
    }
    return out;
}

Result<StreamConfig> AlsaHost::default_config(const HostDevice& dev, Direction d) {
    MutexLock lock(mu_);
    TRY(check_listed(dev, d));
    Pcm p{TRY(open_pcm(dev.name, d))};
    snd_pcm_hw_params_t* hw;
    snd_pcm_hw_params_alloca(&hw);
    int rc = snd_pcm_hw_params_any(p.pcm, hw);
    if (rc < 0) return alsa_fail(rc);
    StreamConfig cfg;
    unsigned cmin = 0, cmax = 0;
    snd_pcm_hw_params_get_channels_min(hw, &cmin);
    snd_pcm_hw_params_get_channels_max(hw, &cmax);
    // Prefers stereo within the device's limits: a range of 1 to 32 gives 2, a mono device 1, and
    // a range of 6 to 8 gives 6.
    cfg.channels = static_cast<int>(std::clamp(2u, std::max(cmin, 1u), std::max(cmax, 1u)));
    if (snd_pcm_hw_params_test_rate(p.pcm, hw, 48000, 0) == 0) {
        cfg.rate = 48000;
    } else {
        unsigned r = 48000;
        int dir = 0;
        // Unlike the test above, this narrows hw to the chosen rate, so the formats below are
        // tested at that rate.
        rc = snd_pcm_hw_params_set_rate_near(p.pcm, hw, &r, &dir);
        if (rc < 0) return alsa_fail(rc);
        cfg.rate = r;
    }
    bool found = false;
    for (SampleFormat f : kInputFormatOrder) {
        if (snd_pcm_hw_params_test_format(p.pcm, hw, alsa_format(f)) == 0) {
            cfg.format = f;
            found = true;
            break;
        }
    }
    if (!found) return fail(dev.name + ": no sample format this program reads");
    return cfg;
}

namespace {

// Returns a configured stream that is not yet running. The core owns the PCM from the moment it is
// opened, so each early return below closes it.
Result<std::unique_ptr<HostStream>> make_stream(const std::string& name, Direction d, SampleFormat format, int channels,
                                                unsigned rate, InputCallback in, OutputCallback out,
                                                ErrorCallback error) {
    auto core = std::make_shared<StreamCore>();
    core->pcm = TRY(open_pcm(name, d));
    core->dir = d;
    core->format = format;
    core->channels = std::max(channels, 1);
    core->rate = rate;
    core->on_input = std::move(in);
    core->on_output = std::move(out);
    core->on_error = std::move(error);
    TRY(set_hw(core->pcm, format, core->channels, rate, core->period));
    core->stop_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (core->stop_fd < 0) return fail("eventfd: " + os_error_text(errno));
    return std::unique_ptr<HostStream>(new AlsaStream(std::move(core)));
}

}  // namespace

// The data callback receives raw samples in cfg.format with all channels interleaved; converting
// them is its own task.
Result<std::unique_ptr<HostStream>> AlsaHost::open_input(const HostDevice& dev, const StreamConfig& cfg,
                                                         InputCallback data, ErrorCallback error) {
    MutexLock lock(mu_);
    TRY(check_listed(dev, Direction::Input));
    return make_stream(dev.name, Direction::Input, cfg.format, cfg.channels, cfg.rate, std::move(data), nullptr,
                       std::move(error));
}

// The format is fixed to F32 because the I/O loop hands the output callback a float buffer.
Result<std::unique_ptr<HostStream>> AlsaHost::open_output(const HostDevice& dev, int channels, std::uint32_t rate,
                                                          OutputCallback data, ErrorCallback error) {
    MutexLock lock(mu_);
    TRY(check_listed(dev, Direction::Output));
    return make_stream(dev.name, Direction::Output, SampleFormat::F32, channels, rate, nullptr, std::move(data),
                       std::move(error));
}

}  // namespace corvane::audio
