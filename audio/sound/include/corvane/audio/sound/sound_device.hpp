// One self-healing stream per open sound card. Each open device gets a thread
// of its own ("corvane-snd-in" / "corvane-snd-out") that builds the
// stream at 48 kHz, hands every block between the card and a `Capture`
// (input) or an `Output` (output), watches for errors and a silent driver,
// and reopens a failed stream with a growing delay (0.05 s doubling to 2 s,
// without limit) while keeping the sample timeline continuous across the
// outage: an input's `Capture` is fed silence at the device rate, an
// output's positions skip the outage. Closing never waits more than 5 s for
// a driver.
//
//     auto capture = std::make_shared<Capture>();
//     auto in = open_input(system_audio_host(), "corvane_rx", capture);   // {handle, rate}
//     ...
//     close_stream(in->handle);     // or let the handle go
//
// The host must outlive every device opened on it (the system host does).
// Locks: a device's state lock guards the recorded error, the generation, the
// stop flag; the callback-error limiter has its own lock, taken inside the
// state lock only by the device thread. Data callbacks take no lock of this
// file except the input gap's while a gap is open, and never log.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "corvane/audio/sound/audio_host.hpp"
#include "corvane/audio/sound/capture.hpp"
#include "corvane/audio/sound/output.hpp"
#include "corvane/join_deadline.hpp"
#include "corvane/log/limit.hpp"
#include "corvane/mutex.hpp"
#include "corvane/wake_word.hpp"

namespace corvane::audio {

// The times of the device thread; the defaults are the house values, tests
// shorten them.
struct DeviceTimings {
    double no_callback_secs = 4.0;  // a driver silent this long counts as failed
    double watch_secs = 0.5;        // the watch loop's sleep between checks
    double first_delay = 0.05;      // first reopen delay, doubling ...
    double max_delay = 2.0;         // ... up to this
    double healthy_secs = 10.0;     // a stream that ran this long restarts the delay
    double input_slice = 0.02;      // an input's gap gets silence this often while down
    double output_slice = 0.5;
    double close_secs = 5.0;  // close_stream waits this long for the thread
    double open_secs = 30.0;  // start_device waits this long for the first open
    double limiter_period = 60.0;
    std::uint32_t limiter_burst = 3;
};

// Keeps a `Capture`'s timeline continuous while its input is down: silence
// at the device rate from the failure (or from when the next sample was due)
// until the input delivers again.
class InputGap {
public:
    void open(double time, double rate, std::shared_ptr<Capture> capture);
    void fill(double time);
    // Called by every input block (frames at rate); does nothing unless open.
    void end(std::int64_t frames, double rate);
    bool is_open() const { return open_.load(std::memory_order_acquire); }

private:
    struct Record {
        std::vector<float> silence;
        std::shared_ptr<Capture> capture;
        double start;
        std::int64_t added;
        double rate;
    };
    static void fill_record(Record& r, double time);
    Mutex mu_;
    std::optional<Record> gap_ GUARDED_BY(mu_);
    std::atomic<bool> open_{false};
};

struct InputSink {
    std::shared_ptr<Capture> capture;
    std::shared_ptr<InputGap> gap;
    bool may_fall_back = true;          // the device's own rate when 48 kHz is not offered
    std::optional<std::uint32_t> rate;  // chosen by the first open, asked for by every reopen
};
struct OutputSink {
    std::shared_ptr<Output> output;
};
using StreamSink = std::variant<InputSink, OutputSink>;

// State shared by the device thread, the stream's callbacks and the owner.
struct DeviceShared {
    DeviceShared(Direction d, const DeviceTimings& t)
        : direction(d), callback_limiter(t.limiter_burst, t.limiter_period) {}
    const Direction direction;

    Mutex mu;
    std::optional<std::string> error GUARDED_BY(mu);  // first error of the current stream
    std::uint64_t generation GUARDED_BY(mu) = 0;      // raised before every reopen
    bool stop GUARDED_BY(mu) = false;
    std::atomic<double> last_callback{0};  // written by the data callbacks without the lock

    Mutex limiter_mu;
    log::LogLimiter callback_limiter GUARDED_BY(limiter_mu);

    WakeWord wake;
};

class DeviceHandle {
public:
    DeviceHandle() = default;
    DeviceHandle(std::shared_ptr<DeviceShared> shared, JoinHandle thread, double close_secs)
        : shared_(std::move(shared)), thread_(std::move(thread)), close_secs_(close_secs) {}
    DeviceHandle(DeviceHandle&&) = default;
    DeviceHandle& operator=(DeviceHandle&& other) noexcept;
    ~DeviceHandle();  // drop_device

    const std::shared_ptr<DeviceShared>& shared() const { return shared_; }

private:
    friend void close_stream(DeviceHandle& handle);
    std::shared_ptr<DeviceShared> shared_;
    std::optional<JoinHandle> thread_;
    double close_secs_ = 5.0;
};

struct StartedDevice {
    DeviceHandle handle;
    std::uint32_t rate;
};

// Builds a stream for the sink (not yet playing). Output: the default output
// configuration's channels, 48 kHz, f32. Input: pick_input_config at the
// recorded rate, else at 48 kHz, else (when allowed) at the device's own rate,
// which the sink then records.
Result<std::unique_ptr<HostStream>> build_stream(AudioHost& host, StreamSink& sink,
                                                 const std::optional<std::string>& name,
                                                 const std::shared_ptr<DeviceShared>& shared, std::uint64_t generation);

// Starts the device thread and waits for its first open: the rate in use, or
// the open's error ("{direction} thread ended" when the thread ended without a word).
Result<StartedDevice> start_device(AudioHost& host, Direction d, std::optional<std::string> name, StreamSink sink,
                                   DeviceTimings timings = {});

Result<StartedDevice> open_input(AudioHost& host, std::optional<std::string> name, std::shared_ptr<Capture> capture,
                                 DeviceTimings timings = {});
Result<DeviceHandle> open_output(AudioHost& host, std::optional<std::string> name, std::shared_ptr<Output> output,
                                 DeviceTimings timings = {});

// Stops the device thread and waits for it up to the close limit; past it,
// logs the error line and leaves the thread to finish on its own.
void close_stream(DeviceHandle& handle);
inline void drop_device(DeviceHandle handle) { close_stream(handle); }

}  // namespace corvane::audio
