// A stand-in audio host for the cases no real server produces on demand:
// chosen configurations, refused opens, stale errors, a driver that blocks.
// Its streams call back every 10 ms at the pace of the clock.
#pragma once

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "corvane/audio/sound/audio_host.hpp"
#include "corvane/audio/sound/output.hpp"
#include "corvane/base/wall_clock.hpp"
#include "corvane/mutex.hpp"
#include "corvane/thread.hpp"

namespace corvane::audio::testing {

// Opens go through note_open(), which records them and may refuse; a stream then runs its own
// thread from play() until it is destroyed. The test steers live streams through the shared state,
// while the device list and the records stay under the host's own mutex.
class FakeHost : public AudioHost {
public:
    struct Dev {
        std::string name;
        Direction dir;
        std::vector<SupportedConfig> configs;
        StreamConfig def;
    };
    // One entry for each attempt to open, refused ones included, with the wall-clock time and the
    // name of the calling thread.
    struct Opened {
        std::string name;
        StreamConfig cfg;
        double at;
        std::string thread;
    };

    void add(Dev d) {
        MutexLock lock(mu_);
        devs_.push_back(std::move(d));
    }
    void set_default(Direction d, std::optional<std::string> name) {
        MutexLock lock(mu_);
        (d == Direction::Input ? default_in_ : default_out_) = std::move(name);
    }
    void refuse_opens(bool on) { refuse_ = on; }
    // Streams stop calling back (a stalled driver) / block when released.
    void stall(bool on) { state_->stalled = on; }
    void block_release(bool on) { state_->block_release = on; }
    // Every live stream reports this error from its own thread.
    void fail_streams(StreamError e) {
        // The new generation number is what makes streams notice the error. Streams opened later
        // start from this number and so do not report it.
        MutexLock lock(state_->mu);
        state_->failure = std::move(e);
        state_->fail_gen += 1;
    }
    std::vector<Opened> opened() {
        MutexLock lock(mu_);
        return opened_;
    }
    // The error callback handed to the n-th open.
    ErrorCallback error_callback(std::size_t n) {
        // Counts from 0 in the order of opened(). The copy stays callable after its stream is
        // gone, which lets a test deliver a stale error; an index past the end throws.
        MutexLock lock(mu_);
        return errors_.at(n);
    }

    Result<std::vector<HostDevice>> devices(Direction d) override {
        MutexLock lock(mu_);
        std::vector<HostDevice> out;
        for (const auto& dev : devs_)
            if (dev.dir == d) out.push_back({dev.name});
        return out;
    }
    // The name is returned without looking it up, so a default that was never added fails only
    // when its configurations are requested.
    std::optional<HostDevice> default_device(Direction d) override {
        MutexLock lock(mu_);
        auto& name = d == Direction::Input ? default_in_ : default_out_;
        if (!name) return std::nullopt;
        return HostDevice{*name};
    }
    Result<std::vector<SupportedConfig>> supported_input_configs(const HostDevice& dev) override {
        return TRY(find(dev.name)).configs;
    }
    Result<StreamConfig> default_config(const HostDevice& dev, Direction) override { return TRY(find(dev.name)).def; }
    Result<std::unique_ptr<HostStream>> open_input(const HostDevice& dev, const StreamConfig& cfg, InputCallback data,
                                                   ErrorCallback error) override {
        // Noted before the stream exists, so a refused open leaves its record and callback but no
        // stream.
        TRY(note_open(dev, cfg, error));
        return std::unique_ptr<HostStream>(new Stream(state_, cfg, std::move(data), nullptr, std::move(error)));
    }
    Result<std::unique_ptr<HostStream>> open_output(const HostDevice& dev, int channels, std::uint32_t rate,
                                                    OutputCallback data, ErrorCallback error) override {
        StreamConfig cfg{SampleFormat::F32, channels, rate};
        TRY(note_open(dev, cfg, error));
        return std::unique_ptr<HostStream>(new Stream(state_, cfg, nullptr, std::move(data), std::move(error)));
    }

private:
    // Held by shared pointer in the host and in each stream, so a stream may outlive the host and
    // still read its switches.
    struct Shared {
        std::atomic<bool> stalled{false}, block_release{false};
        Mutex mu;
        StreamError failure GUARDED_BY(mu);
        int fail_gen GUARDED_BY(mu) = 0;
    };

    class Stream : public HostStream {
    public:
        Stream(std::shared_ptr<Shared> s, StreamConfig cfg, InputCallback in, OutputCallback out, ErrorCallback err)
            : s_(std::move(s)), cfg_(cfg), in_(std::move(in)), out_(std::move(out)), err_(std::move(err)) {
            // Taking the current generation here means that only failures set after the opening
            // reach this stream.
            MutexLock lock(s_->mu);
            seen_gen_ = s_->fail_gen;
        }
        // No callback comes before this. Call it once: assigning over a thread that is still
        // running would end the program.
        Status play() override {
            auto t = spawn_thread("fake-stream", [this] { run(); });
            if (!t.ok()) return std::move(t).take_error();
            thread_ = std::move(t.value());
            return {};
        }
        // The thread uses this object's members, so it is joined before they are destroyed; a
        // stream must therefore not be released from its own callback. With block_release on, the
        // destructor then hangs until the switch is cleared, or for about 30 s at most, so a test
        // cannot hang forever.
        ~Stream() override {
            stop_ = true;
            if (thread_.joinable()) thread_.join();
            for (int i = 0; i < 3000 && s_->block_release; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }

    private:
        void run() {
            // Frames in 10 ms: 48000 gives 480, which with two channels makes 960 samples per
            // callback.
            std::size_t frames = cfg_.rate / 100;
            std::size_t n = frames * static_cast<std::size_t>(cfg_.channels);
            std::vector<float> fbuf(n);
            std::vector<std::int16_t> ibuf(n);
            auto next = std::chrono::steady_clock::now();
            bool failed = false;
            while (!stop_) {
                // Advancing from the previous deadline rather than from the present time keeps
                // delays from adding up; after a late wake-up the next callbacks come sooner to
                // catch up.
                next += std::chrono::milliseconds(10);
                std::this_thread::sleep_until(next);
                std::optional<StreamError> failure;
                {
                    MutexLock lock(s_->mu);
                    // `failed` limits a stream to one report, even if another failure is set
                    // later.
                    if (s_->fail_gen != seen_gen_ && !failed) failure = s_->failure;
                }
                if (failure) {
                    failed = true;
                    // Called with the lock released, so the callback may itself set a failure
                    // without blocking on the same mutex.
                    err_(*failure);
                }
                // After an error the stream stays silent for good, while a stall ends when the
                // switch is cleared. Errors are handled above this line, so a stalled stream still
                // reports them.
                if (failed || s_->stalled) continue;
                if (out_) {
                    // The samples written by the callback are dropped; only the calls and their
                    // pace matter here.
                    out_(fbuf.data(), n, 0.02);
                } else if (cfg_.format == SampleFormat::I16) {
                    // Left 0.5, every other channel -1 LSB: only the left must reach the meter.
                    for (std::size_t i = 0; i < n; ++i) ibuf[i] = i % cfg_.channels == 0 ? 16384 : -1;
                    in_(ibuf.data(), n);
                } else {
                    // Every format other than I16 arrives as floats. The other channels are at
                    // full scale, so mixing them in would clearly change the level.
                    for (std::size_t i = 0; i < n; ++i) fbuf[i] = i % cfg_.channels == 0 ? 0.5f : -1.0f;
                    in_(fbuf.data(), n);
                }
            }
        }
        std::shared_ptr<Shared> s_;
        StreamConfig cfg_;
        InputCallback in_;
        OutputCallback out_;
        ErrorCallback err_;
        int seen_gen_ = 0;
        std::atomic<bool> stop_{false};
        std::thread thread_;
    };

    // Takes the mutex itself, so callers must not hold it. The first device with the name wins
    // whatever its direction, so names should be unique across inputs and outputs.
    Result<Dev> find(const std::string& name) {
        MutexLock lock(mu_);
        for (const auto& d : devs_)
            if (d.name == name) return d;
        return fail("no such device " + name);
    }
    Status note_open(const HostDevice& dev, const StreamConfig& cfg, const ErrorCallback& err) {
        MutexLock lock(mu_);
        // Both lists grow together under one lock, which keeps an entry and its error callback at
        // the same index.
        opened_.push_back({dev.name, cfg, wall_seconds(), current_thread_name()});
        errors_.push_back(err);
        if (refuse_) return fail("Connection refused");
        return {};
    }

    Mutex mu_;
    std::vector<Dev> devs_ GUARDED_BY(mu_);
    std::optional<std::string> default_in_ GUARDED_BY(mu_);
    std::optional<std::string> default_out_ GUARDED_BY(mu_);
    std::vector<Opened> opened_ GUARDED_BY(mu_);
    std::vector<ErrorCallback> errors_ GUARDED_BY(mu_);
    std::atomic<bool> refuse_{false};
    std::shared_ptr<Shared> state_ = std::make_shared<Shared>();
};

// Waits for a condition, checking every 10 ms, up to a deadline.
template <class F>
bool wait_for(F cond, double secs = 20) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(secs);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace corvane::audio::testing
