// The test server's loopback opened through the sound code: "corvane_rx"
// records into a `Capture` what "corvane_tx" plays from an `Output`
// (pulse_fixture.hpp has the server; it must be up first).
//
//     auto lb = open_pulse_loopback(system_audio_host(), timings);
//     ASSERT_TRUE(lb.ok()) << lb.error();
//     lb->out->queue_chunk(tone, lb->out->start_position(832));  ... lb->capture->samples(...)
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>

#include "corvane/audio/sound/capture.hpp"
#include "corvane/audio/sound/output.hpp"
#include "corvane/audio/sound/sound_device.hpp"
#include "corvane/base/result.hpp"
#include "corvane/base/text.hpp"

namespace corvane::audio::testing {

struct PulseLoopback {
    std::shared_ptr<Capture> capture;
    StartedDevice in;
    std::shared_ptr<Output> out;
    DeviceHandle dev;
};

// How long the open waits for the output's first callback, and then for the
// capture to take more than `heard` samples: a fresh null sink takes up to
// two seconds before it plays.
struct LoopbackWaits {
    std::int64_t heard = 4800;
    double started_secs = 10;
    double heard_secs = 20;
};

inline Result<PulseLoopback> open_pulse_loopback(AudioHost& host, DeviceTimings timings = {},
                                                 LoopbackWaits waits = {}) {
    auto capture = std::make_shared<Capture>();
    auto in = open_input(host, "corvane_rx", capture, timings);
    if (!in.ok()) return fail("the input: " + in.error());
    auto out = std::make_shared<Output>(0.05, 256);
    auto dev = open_output(host, "corvane_tx", out, timings);
    if (!dev.ok()) return fail("the output: " + dev.error());
    if (!out->wait_started(waits.started_secs))
        return fail("the output did not start within " + text::format_float(waits.started_secs) + " s");
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(waits.heard_secs);
    while (capture->total_samples() <= waits.heard) {
        if (std::chrono::steady_clock::now() > until)
            return fail("the input heard nothing within " + text::format_float(waits.heard_secs) + " s");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return PulseLoopback{std::move(capture), std::move(in).value(), std::move(out), std::move(dev).value()};
}

}  // namespace corvane::audio::testing
