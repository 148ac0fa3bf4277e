// How far the play-out clock strays from the sound card's own clock over a
// run (60 s unless a number of seconds is given): a click is queued every
// second on a private PulseAudio null sink and found again in its monitor.
// The sink renders on its own clock and the monitor hands the samples over as
// it renders them, so the capture's arrival time of click k is when the sink
// played it. The clock's error for click k is its predicted play time less
// that arrival; the figures are how much this error moves over the run
// (drift and jitter of the clock against the sink) and its constant part
// (which also holds the capture's own hand-over latency).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "corvane/audio/sound/alsa_host.hpp"
#include "corvane/audio/sound/sound_device.hpp"
#include "pulse_fixture.hpp"
#include "pulse_loopback.hpp"

using namespace corvane::audio;

int main(int argc, char** argv) {
    double secs = argc > 1 ? std::atof(argv[1]) : 60;
    testing::PulseServer pa;  // before the first ALSA call
    if (!pa.ready()) {
        std::fprintf(stderr, "pulseaudio: %s\n", pa.problem().c_str());
        return 1;
    }
    testing::LoopbackWaits waits;
    waits.heard = 0;  // the start-up is waited out below
    auto lb = testing::open_pulse_loopback(system_audio_host(), {}, waits);
    if (!lb.ok()) {
        std::fprintf(stderr, "could not open the test devices: %s\n", lb.error().c_str());
        return 1;
    }
    testing::PulseLoopback loop = std::move(lb).value();
    auto& capture = loop.capture;
    auto& out = loop.out;
    std::this_thread::sleep_for(std::chrono::seconds(3));  // past the sink's start-up

    std::vector<std::int64_t> placed;
    std::vector<float> click(48, 0.9f);
    int clicks = static_cast<int>(secs) + 1;
    for (int k = 0; k < clicks; ++k) {
        std::int64_t at = out->start_position(832);
        auto id = out->queue_chunk(click, at);
        if (auto where = out->wait_placed(id, 5)) placed.push_back(where->first);
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    std::int64_t total = capture->total_samples();
    auto heard = capture->samples(0, total);
    std::vector<std::int64_t> onsets;
    for (std::int64_t i = 0; i < total; ++i) {
        if (heard[i] > 0.5f) {
            onsets.push_back(i);
            i += 24000;  // half a second on: the next click
        }
    }
    if (onsets.size() != placed.size() || placed.empty()) {
        std::fprintf(stderr, "clicks queued %zu, heard %zu\n", placed.size(), onsets.size());
        return 1;
    }
    std::vector<double> errors;
    for (std::size_t k = 0; k < placed.size(); ++k)
        errors.push_back(out->sample_time(placed[k]) - capture->sample_time(onsets[k]));
    double worst = 0;
    for (double e : errors) worst = std::max(worst, std::fabs(e - errors[0]));
    auto [lo, hi] = std::minmax_element(errors.begin(), errors.end());
    std::printf(
        "play-out clock against the sink over %.0f s (%zu clicks): constant part %.2f ms, "
        "largest move %.3f ms, move at the end %.3f ms, spread %.3f ms, clock segments %zu\n",
        static_cast<double>(placed.size() - 1), placed.size(), errors[0] * 1e3, worst * 1e3,
        (errors.back() - errors[0]) * 1e3, (*hi - *lo) * 1e3, out->clock_copy().segments().size());
    close_stream(loop.dev);
    close_stream(loop.in.handle);
    return 0;
}
