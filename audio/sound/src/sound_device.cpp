/*
 * Runs each sound device on its own thread, which opens the stream, watches it and reopens it
 * after a failure. start_device spawns the thread and waits a limited time for its first answer;
 * afterwards the owner keeps a DeviceHandle whose destruction stops the thread. Driver callbacks
 * pass audio to Capture or take it from Output, and report errors through DeviceShared, where mu
 * guards stop, error and generation, and wake ends waits early. While an input is down, InputGap
 * feeds silence to the capture so its sample count keeps pace with time.
 */
#include "corvane/audio/sound/sound_device.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <thread>

#include <fmt/format.h>

#include "corvane/audio/sound/device_list.hpp"
#include "corvane/base/text.hpp"
#include "corvane/base/wall_clock.hpp"
#include "corvane/log/log.hpp"

namespace corvane::audio {
namespace {

constexpr const char* kLog = "corvane_audio::rt";
constexpr double kErrorCallbackPause = 0.010;  // a failing driver may call back in a tight loop

std::string shown_name(const std::optional<std::string>& name) { return name ? *name : "default"; }

// The limits are tested before the cast, because converting an out-of-range double to an integer
// is undefined. 0.25 s at 48000 gives 12000; negative or NaN input gives 0.
std::int64_t samples_until(double secs, double rate) {
    double n = secs * rate;
    if (std::isnan(n) || n <= 0) return 0;
    if (n >= static_cast<double>(std::numeric_limits<std::int64_t>::max()))
        return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(n);
}

// Runs on the driver's side. generation was fixed when the stream was built, so an error from a
// replaced stream no longer matches the shared one and cannot bring down its successor.
void on_stream_error(const std::shared_ptr<DeviceShared>& shared, std::uint64_t generation, const StreamError& e) {
    std::string text = stream_error_text(e);
    std::string line = fmt::format("{}: {}", direction_word(shared->direction), text);
    log::LimitDecision decision;
    {
        // The limiter has its own lock, and the line is written after that lock is released, so
        // slow logging does not hold up the device thread.
        MutexLock lock(shared->limiter_mu);
        decision = shared->callback_limiter.check(wall_seconds());
    }
    log::log_limited(kLog, log::Level::Error, decision, line);
    {
        MutexLock lock(shared->mu);
        // Only the current stream's first error ends it; later and stale ones are only logged.
        if (generation == shared->generation && !shared->error) {
            shared->error = text;
            shared->wake.raise();
        }
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(kErrorCallbackPause));
}

// Holds shared pointers, so the capture and shared state live as long as the stream keeps this
// callback.
struct InputCallbackState {
    std::vector<float> buf;
    std::shared_ptr<DeviceShared> shared;
    std::shared_ptr<InputGap> gap;
    std::shared_ptr<Capture> capture;
    int channels;
    std::uint32_t rate;
    SampleFormat format;

    void operator()(const void* data, std::size_t samples) {
        shared->last_callback.store(wall_seconds(), std::memory_order_relaxed);
        auto frames = static_cast<std::int64_t>(samples / static_cast<std::size_t>(channels));
        // Closes an open gap first, so the missing silence enters the capture before the new
        // audio.
        gap->end(frames, rate);
        // Rounded up as first_channel_to_float also reads a partial last frame: 5 samples on 2
        // channels need 3 places. The buffer only grows, which avoids allocation once the largest
        // block has been seen.
        std::size_t need = (samples + static_cast<std::size_t>(channels) - 1) / static_cast<std::size_t>(channels);
        if (buf.size() < need) buf.resize(need);
        std::size_t n = first_channel_to_float(format, data, samples, channels, buf.data());
        capture->add_block(buf.data(), n, wall_seconds());
    }
};

struct OutputCallbackState {
    std::vector<float> buf;
    std::shared_ptr<DeviceShared> shared;
    std::shared_ptr<Output> output;
    int channels;

    void operator()(float* data, std::size_t samples, double play_gap) {
        double now = wall_seconds();
        shared->last_callback.store(now, std::memory_order_relaxed);
        std::size_t frames = samples / static_cast<std::size_t>(channels);
        if (buf.size() < frames) buf.resize(frames);
        // pull writes mono; the loop below copies each sample to every channel of its frame.
        output->pull(buf.data(), frames);
        for (std::size_t i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c) data[i * channels + c] = buf[i];
        // Taken after pull, so it is the position just behind this buffer. The delay therefore
        // includes the buffer's own length: 480 frames at 48000 Hz with a gap of 0.02 s give 0.03
        // s.
        std::int64_t position = output->handed_position();
        // A gap outside 0 to 1 s, or NaN, is not believed and counts as 0.
        double gap = play_gap >= 0 && play_gap <= 1 ? play_gap : 0;
        output->note_callback(position, now, static_cast<double>(frames) / Output::kRate + gap);
    }
};

// The device thread's own limiters and the running reopen delay.
class DeviceThread {
public:
    DeviceThread(AudioHost& host, std::optional<std::string> name, StreamSink sink,
                 std::shared_ptr<DeviceShared> shared, DeviceTimings t)
        : host_(host),
          name_(std::move(name)),
          sink_(std::move(sink)),
          shared_(std::move(shared)),
          t_(t),
          fail_limiter_(t.limiter_burst, t.limiter_period),
          reopen_fail_limiter_(t.limiter_burst, t.limiter_period),
          reopen_ok_limiter_(t.limiter_burst, t.limiter_period),
          underrun_limiter_(t.limiter_burst, t.limiter_period),
          delay_(t.first_delay) {}

    // Answers the promise once, on failure or after play succeeds, and only then starts to watch.
    void run(std::promise<Result<std::uint32_t>>& report) {
        auto built = build_stream(host_, sink_, name_, shared_, 0);
        if (!built.ok()) {
            report.set_value(std::move(built).take_error());
            return;
        }
        std::unique_ptr<HostStream> stream = std::move(built.value());
        if (Status st = stream->play(); !st.ok()) {
            // Closed before the answer, so the caller does not hear of the failure while the
            // stream is still open.
            stream.reset();
            report.set_value(std::move(st).take_error());
            return;
        }
        report.set_value(rate_in_use());
        watch(std::move(stream));
    }

private:
    bool is_input() const { return shared_->direction == Direction::Input; }
    InputSink& in() { return std::get<InputSink>(sink_); }
    Output& out() { return *std::get<OutputSink>(sink_).output; }
    // build_stream stores the input rate on success, so this is meaningful after the first open.
    std::uint32_t rate_in_use() { return is_input() ? in().rate.value_or(48000) : 48000; }
    const char* dir() const { return direction_word(shared_->direction); }

    void log_through(log::LogLimiter& limiter, log::Level level, const std::string& text) {
        log::log_limited(kLog, level, limiter.check(wall_seconds()), text);
    }
    void flush(log::LogLimiter& limiter, log::Level level, const std::string& text) {
        if (auto s = limiter.flush(wall_seconds())) log::log_limited(kLog, level, *s, text);
    }

    // Owns the stream until stop is set. Each pass looks for a reported error or missing
    // callbacks; with neither it sleeps until woken or for watch_secs, and otherwise it drops the
    // stream and calls reopen.
    void watch(std::unique_ptr<HostStream> stream) {
        double stream_start = wall_seconds();
        std::uint64_t underruns_told = 0;
        for (;;) {
            std::optional<std::string> failure;
            std::uint32_t seen = 0;
            {
                MutexLock lock(shared_->mu);
                if (shared_->stop) break;
                // Taking the error out clears it, so one error causes one reopen.
                failure = std::exchange(shared_->error, std::nullopt);
                double now = wall_seconds();
                // The later of the two times counts, which gives a new stream the full period for
                // its first callback. With a limit of 5 s, a start at 100 and a last callback at
                // 98, it fails after 105.
                if (!failure && now - std::max(stream_start, shared_->last_callback.load()) > t_.no_callback_secs)
                    failure = fmt::format("no {} callback for {} s", dir(), text::format_fixed(t_.no_callback_secs, 0));
                if (!failure) {
                    {
                        MutexLock lim(shared_->limiter_mu);
                        if (auto s = shared_->callback_limiter.flush(now))
                            log::log_limited(kLog, log::Level::Error, *s, fmt::format("{}: callback errors", dir()));
                    }
                    // The stream's count is cumulative, so a line is due only when it has grown
                    // since the last look.
                    std::uint64_t u = stream->underruns();
                    if (u > underruns_told) {
                        log_through(
                            underrun_limiter_, log::Level::Warn,
                            fmt::format("{} {}: underrun on the device (silence played in the audio; {} so far)", dir(),
                                        shown_name(name_), u));
                        underruns_told = u;
                    }
                    // Read under mu, where errors are also set and raised, so an error arriving
                    // after this point changes the value and cuts the wait short.
                    seen = shared_->wake.value();
                }
            }
            if (!failure) {
                shared_->wake.wait(seen, t_.watch_secs);
                continue;
            }
            // Failed before the stream goes: closing it can block while the
            // driver is stuck, and a keyed transmission waits on this mark.
            if (!is_input()) out().device_failed();
            stream.reset();
            auto again = reopen(*failure, stream_start);
            if (!again) return;  // stopped while down
            stream = std::move(again->first);
            stream_start = again->second;
            // A new stream has its own count, and comparing it with the old one would hide or
            // invent underruns.
            underruns_told = stream->underruns();
        }
        stream.reset();
    }

    bool stopped() {
        MutexLock lock(shared_->mu);
        return shared_->stop;
    }

    void gap_open(double time) { in().gap->open(time, static_cast<double>(rate_in_use()), in().capture); }

    // Waits out the delays and retries until a stream plays again: the new
    // stream and its start time, or nothing when the owner stopped the device.
    std::optional<std::pair<std::unique_ptr<HostStream>, double>> reopen(const std::string& failure,
                                                                         double stream_start) {
        double t = wall_seconds();
        // Start of the down time not yet added to the output position; it moves forward when a
        // reopened stream fails to play.
        double last_failure = t;
        if (is_input()) gap_open(t);
        else out().device_failed();
        log_through(fail_limiter_, log::Level::Warn,
                    fmt::format("{} {}: stream failed ({}); reopening", dir(), shown_name(name_), failure));
        // A stream that ran for healthy_secs starts over with the first delay, while one that
        // failed sooner continues the growing series. With first_delay 1 and max_delay 8 the waits
        // are 1, 2, 4, 8, 8.
        double delay = t - stream_start >= t_.healthy_secs ? t_.first_delay : delay_;
        double due = t + delay;
        delay_ = std::min(2 * delay, t_.max_delay);
        int attempts = 0;
        for (;;) {
            for (;;) {
                double now = wall_seconds();
                double left = due - now;
                if (left <= 0) break;
                // Waits in slices, so that an input gets its silence steadily during a long delay
                // and not in one lump at the end.
                double slice = std::min(left, is_input() ? t_.input_slice : t_.output_slice);
                if (is_input()) in().gap->fill(now);
                // Read before stopped(), so a stop that follows the check still ends the wait.
                std::uint32_t seen = shared_->wake.value();
                if (stopped()) return std::nullopt;
                // Rounded up to whole milliseconds, so a tiny remainder such as 0.0004 s waits 1
                // ms.
                shared_->wake.wait(seen, std::ceil(slice * 1000) / 1000);
            }
            if (stopped()) return std::nullopt;
            attempts += 1;
            std::uint64_t generation;
            {
                MutexLock lock(shared_->mu);
                // Raised before the build: late errors of the old stream are then stale, and those
                // of the new one count even while it is opening. An error still stored from before
                // is cleared with it.
                generation = ++shared_->generation;
                shared_->error.reset();
            }
            std::optional<std::string> err;
            std::unique_ptr<HostStream> stream;
            auto built = build_stream(host_, sink_, name_, shared_, generation);
            if (built.ok()) {
                stream = std::move(built.value());
                double r = wall_seconds();
                // An input gap is filled up to now but stays open until the first callback ends
                // it. An output is told how long it was down, so its positions skip that time.
                if (is_input()) in().gap->fill(r);
                else out().device_reopened(samples_until(std::max(r - last_failure, 0.0), Output::kRate));
                // Restarts the callback timeout, since the last callback came from the old stream.
                shared_->last_callback.store(r);
                // Started last, so the first callback finds gap, position and timeout already set.
                if (Status st = stream->play(); !st.ok()) {
                    stream.reset();
                    double now = wall_seconds();
                    if (is_input()) {
                        gap_open(now);
                    } else {
                        // device_reopened has marked the output as running, so that is taken back.
                        // The time up to now is already in its position, and moving last_failure
                        // keeps the next success from adding it twice.
                        out().device_failed();
                        last_failure = now;
                    }
                    err = st.error();
                }
            } else {
                err = built.error();
            }
            double a = wall_seconds();
            // Lets the limiter report suppressed failures even when this attempt succeeded.
            flush(reopen_fail_limiter_, log::Level::Warn,
                  fmt::format("{} {}: reopen failed", dir(), shown_name(name_)));
            if (err) {
                log_through(reopen_fail_limiter_, log::Level::Warn,
                            fmt::format("{} {}: reopen failed: {}", dir(), shown_name(name_), *err));
                // Counted from the end of the attempt, so a slow open does not eat up the delay.
                due = a + delay_;
                delay_ = std::min(2 * delay_, t_.max_delay);
                continue;
            }
            log_through(reopen_ok_limiter_, log::Level::Warn,
                        fmt::format("{} {}: open again after {} s ({} attempt{})", dir(), shown_name(name_),
                                    text::format_fixed(a - t, 1), attempts, attempts == 1 ? "" : "s"));
            return std::make_pair(std::move(stream), a);
        }
    }

    AudioHost& host_;
    std::optional<std::string> name_;
    StreamSink sink_;
    std::shared_ptr<DeviceShared> shared_;
    DeviceTimings t_;
    log::LogLimiter fail_limiter_, reopen_fail_limiter_, reopen_ok_limiter_, underrun_limiter_;
    double delay_;
};

}  // namespace

// Starts the silence where the captured audio ends, but not later than time. That estimate comes
// from the capture's own sample clock and is used only at 48000 Hz; at other rates the gap starts
// at time. A gap already open is replaced.
void InputGap::open(double time, double rate, std::shared_ptr<Capture> capture) {
    capture->set_alive(false);
    double start = time;
    if (rate == 48000) start = std::min(time, capture->sample_time(capture->next_index()));
    // Silence goes in blocks of 10 ms, 480 samples at 48000 or 441 at 44100. At least one sample
    // is needed, or fill_record would never advance.
    auto len = static_cast<std::size_t>(std::max(1.0, std::floor(rate / 100)));
    MutexLock lock(mu_);
    gap_ = Record{std::vector<float>(len, 0.0f), std::move(capture), start, 0, rate};
    // Set after the record is in place, as end() reads this flag before it takes the lock.
    open_.store(true, std::memory_order_release);
}

// Counts from the start of the gap and not from the last call, so rounding errors do not add up.
// At 48000 Hz and 0.25 s after the start 12000 samples are due; if 9600 are in, 2400 follow in
// five blocks of 480.
void InputGap::fill_record(Record& r, double time) {
    std::int64_t n = samples_until(time - r.start, r.rate);
    while (r.added < n) {
        auto k =
            static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(r.silence.size()), n - r.added));
        r.capture->add_block(r.silence.data(), k, time);
        r.added += static_cast<std::int64_t>(k);
    }
}

void InputGap::fill(double time) {
    MutexLock lock(mu_);
    if (gap_) fill_record(*gap_, time);
}

void InputGap::end(std::int64_t frames, double rate) {
    // Called for every input block, so the usual case without a gap costs one atomic load and no
    // lock.
    if (!open_.load(std::memory_order_acquire)) return;
    std::optional<Record> r;
    {
        MutexLock lock(mu_);
        // Taking the record out under the lock means that a later fill() finds nothing and cannot
        // add silence after the real audio.
        r = std::exchange(gap_, std::nullopt);
        open_.store(false, std::memory_order_release);
    }
    if (!r) return;
    // The block now arriving was recorded before this moment, so silence ends its length earlier:
    // 480 frames at 48000 Hz end it 10 ms before now.
    fill_record(*r, wall_seconds() - static_cast<double>(frames) / rate);
    r->capture->set_alive(true);
}

// Finds the device anew on each call, so a reopen may get a different one under the same name.
// Changes sink: an input's rate is stored there.
Result<std::unique_ptr<HostStream>> build_stream(AudioHost& host, StreamSink& sink,
                                                 const std::optional<std::string>& name,
                                                 const std::shared_ptr<DeviceShared>& shared,
                                                 std::uint64_t generation) {
    ErrorCallback on_error = [shared, generation](const StreamError& e) { on_stream_error(shared, generation, e); };
    if (auto* o = std::get_if<OutputSink>(&sink)) {
        HostDevice dev = TRY(find_device(host, Direction::Output, name));
        StreamConfig def = TRY(host.default_config(dev, Direction::Output));
        int channels = std::max(def.channels, 1);
        OutputCallbackState state{{}, shared, o->output, channels};
        return host.open_output(dev, channels, Output::kRate, std::move(state), std::move(on_error));
    }
    auto& in = std::get<InputSink>(sink);
    HostDevice dev = TRY(find_device(host, Direction::Input, name));
    Result<InputChoice> choice = pick_input_config(host, dev, in.rate.value_or(48000));
    // Falls back to the device's default rate only while no rate has been fixed. After a
    // successful open the stored rate is asked for again, so a reopen does not change the rate in
    // the middle of a capture.
    if (!choice.ok() && !in.rate && in.may_fall_back) choice = pick_input_config(host, dev, std::nullopt);
    InputChoice c = TRY(choice);
    StreamConfig cfg{c.format, c.channels, c.rate};
    InputCallbackState state{{}, shared, in.gap, in.capture, std::max(c.channels, 1), c.rate, c.format};
    auto stream = TRY(host.open_input(dev, cfg, std::move(state), std::move(on_error)));
    // Stored only after the open succeeded, so a failed attempt leaves the choice free.
    in.rate = c.rate;
    return stream;
}

// The thread keeps a reference to host, so host must outlive it, even when closing gave up on a
// stuck driver and left the thread running.
Result<StartedDevice> start_device(AudioHost& host, Direction d, std::optional<std::string> name, StreamSink sink,
                                   DeviceTimings timings) {
    auto shared = std::make_shared<DeviceShared>(d, timings);
    shared->last_callback.store(wall_seconds());
    auto report = std::make_shared<std::promise<Result<std::uint32_t>>>();
    auto answer = report->get_future();
    auto thread =
        spawn_joinable(d == Direction::Input ? "corvane-snd-in" : "corvane-snd-out",
                       [&host, name, sink = std::move(sink), shared, timings, report = std::move(report)]() mutable {
                           DeviceThread body(host, std::move(name), std::move(sink), shared, timings);
                           body.run(*report);
                       });
    // Made before the wait, so each failed return below destroys it, which stops the thread and
    // joins it for at most close_secs. With 10 s to open and 5 to close, the caller waits about 15
    // s at worst.
    DeviceHandle handle(shared, TRY(std::move(thread)), timings.close_secs);
    // The first open is bounded too: a driver that never answers must not hold the owner.
    if (answer.wait_for(std::chrono::duration<double>(timings.open_secs)) != std::future_status::ready)
        return fail(
            fmt::format("{} did not open within {} s", direction_word(d), text::format_fixed(timings.open_secs, 0)));
    Result<std::uint32_t> rate = [&]() -> Result<std::uint32_t> {
        try {
            return answer.get();
        } catch (const std::future_error&) {  // the thread ended without a word (it threw)
            return fail(fmt::format("{} thread ended", direction_word(d)));
        }
    }();
    std::uint32_t opened_rate = TRY(std::move(rate));
    return StartedDevice{std::move(handle), opened_rate};
}

Result<StartedDevice> open_input(AudioHost& host, std::optional<std::string> name, std::shared_ptr<Capture> capture,
                                 DeviceTimings timings) {
    InputSink sink{std::move(capture), std::make_shared<InputGap>(), true, std::nullopt};
    return start_device(host, Direction::Input, std::move(name), std::move(sink), timings);
}

Result<DeviceHandle> open_output(AudioHost& host, std::optional<std::string> name, std::shared_ptr<Output> output,
                                 DeviceTimings timings) {
    auto started = TRY(start_device(host, Direction::Output, std::move(name), OutputSink{std::move(output)}, timings));
    return std::move(started.handle);
}

// May be called again, or on a handle that was moved from: without shared state or thread there is
// nothing left to do. Otherwise it sets stop, wakes the thread and waits for a limited time.
void close_stream(DeviceHandle& handle) {
    if (!handle.shared_) return;
    {
        MutexLock lock(handle.shared_->mu);
        handle.shared_->stop = true;
    }
    handle.shared_->wake.raise();
    if (!handle.thread_) return;
    // Taken out of the handle before the join, so a later call does not join the same thread
    // again.
    JoinHandle t = std::move(*handle.thread_);
    handle.thread_.reset();
    if (!join_with_deadline(std::move(t), handle.close_secs_))
        CV_ERROR(
            kLog,
            "audio: a stream did not close within {} s (the sound card driver not returning): left to close on its own",
            text::format_fixed(handle.close_secs_, 0));
}

DeviceHandle& DeviceHandle::operator=(DeviceHandle&& other) noexcept {
    if (this != &other) {
        // The device held so far is closed first, which can block for up to its close_secs_. other
        // ends up without shared state, so its destructor does nothing.
        close_stream(*this);
        shared_ = std::move(other.shared_);
        thread_ = std::move(other.thread_);
        close_secs_ = other.close_secs_;
    }
    return *this;
}

DeviceHandle::~DeviceHandle() { close_stream(*this); }

}  // namespace corvane::audio
