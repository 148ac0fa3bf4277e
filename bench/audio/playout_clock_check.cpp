// How far the play-out clock strays from the sound card's own clock over a
// run (60 s unless a number of seconds is given): a click is queued every
// second on a private PulseAudio null sink and found again in its monitor.
// The monitor delivers exactly the samples the sink rendered, so the click's
// index there is the sink's own clock; the error of click k is
//   (clock time of k - clock time of click 0) - (monitor index of k - of 0) / 48000.
// Also shows the delay from the clock's play time to the capture's arrival time.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "corvane/audio/alsa_host.hpp"
#include "corvane/audio/sound_device.hpp"
#include "pulse_fixture.hpp"

using namespace corvane::audio;

int main(int argc, char** argv) {
    double secs = argc > 1 ? std::atof(argv[1]) : 60;
    testing::PulseServer pa;  // before the first ALSA call
    if (!pa.ready()) {
        std::fprintf(stderr, "pulseaudio: %s\n", pa.problem().c_str());
        return 1;
    }
    auto capture = std::make_shared<Capture>();
    auto in = open_input(system_audio_host(), "corvane_rx", capture);
    auto out = std::make_shared<Output>(0.05, 256);
    auto dev = open_output(system_audio_host(), "corvane_tx", out);
    if (!in.ok() || !dev.ok() || !out->wait_started(10)) {
        std::fprintf(stderr, "could not open the test devices\n");
        return 1;
    }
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
    double t0 = out->sample_time(placed[0]);
    double worst = 0, last = 0, delay_min = 1e9, delay_max = -1e9;
    for (std::size_t k = 0; k < placed.size(); ++k) {
        double clock = out->sample_time(placed[k]) - t0;
        double sink = static_cast<double>(onsets[k] - onsets[0]) / 48000.0;
        double err = clock - sink;
        worst = std::max(worst, std::fabs(err));
        last = err;
        double delay = capture->sample_time(onsets[k]) - out->sample_time(placed[k]);
        delay_min = std::min(delay_min, delay);
        delay_max = std::max(delay_max, delay);
    }
    auto segments = out->clock_copy().segments().size();
    std::printf("play-out clock against the sink over %.0f s (%zu clicks): worst error %.3f ms, error at the end %.3f ms\n",
                static_cast<double>(placed.size() - 1), placed.size(), worst * 1e3, last * 1e3);
    std::printf("clock play time to capture arrival: %.1f .. %.1f ms; clock segments: %zu\n", delay_min * 1e3,
                delay_max * 1e3, segments);
    close_stream(dev.value());
    close_stream(in->handle);
    return 0;
}
