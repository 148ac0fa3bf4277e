// The input path's cost per sample: the format conversions of an interleaved
// stereo block and the level / noise-floor meter, in samples per second.
// Real time at 48 kHz stereo is 96,000 samples per second for a conversion
// and 48,000 for the meter (it sees one channel).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "corvane/audio/sound/capture.hpp"
#include "corvane/audio/sound/sample_format.hpp"

namespace corvane::audio {
namespace {

constexpr std::size_t kFrames = 480;  // one 10 ms block
constexpr int kChannels = 2;

template <class T>
std::vector<T> noise_block() {
    std::mt19937 rng(7);
    std::vector<T> v(kFrames * kChannels);
    for (auto& x : v) x = static_cast<T>(rng());
    return v;
}

template <class T>
void BM_Convert(benchmark::State& state, SampleFormat f) {
    auto in = noise_block<T>();
    std::vector<float> out(kFrames);
    for (auto _ : state) {
        benchmark::DoNotOptimize(first_channel_to_float(f, in.data(), in.size(), kChannels, out.data()));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(in.size()));
}
#define CONVERT_BENCH(name, T, F)                                                      \
    void BM_Convert_##name(benchmark::State& s) { BM_Convert<T>(s, SampleFormat::F); } \
    BENCHMARK(BM_Convert_##name);
CONVERT_BENCH(i16, std::int16_t, I16)
CONVERT_BENCH(u16, std::uint16_t, U16)
CONVERT_BENCH(i32, std::int32_t, I32)
CONVERT_BENCH(u32, std::uint32_t, U32)
CONVERT_BENCH(i8, std::int8_t, I8)
CONVERT_BENCH(u8, std::uint8_t, U8)
CONVERT_BENCH(f32, float, F32)
CONVERT_BENCH(f64, double, F64)

// The meter on one channel, gain applied, with the ring and histories
// trimming as they fill (a long run includes their amortised cost).
void BM_Meter(benchmark::State& state) {
    std::vector<float> block(kFrames);
    for (std::size_t i = 0; i < kFrames; ++i)
        block[i] = static_cast<float>(0.3 * std::sin(0.196 * static_cast<double>(i)));
    Capture c;
    c.set_gain(static_cast<double>(state.range(0)));
    double t = 1.0e9;
    for (auto _ : state) {
        c.add_block(block.data(), block.size(), t);
        t += 0.01;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kFrames));
}
BENCHMARK(BM_Meter)->Arg(0)->Arg(6);

// What one input callback does for a stereo i16 card: convert, then meter.
void BM_InputCallbackI16Stereo(benchmark::State& state) {
    auto in = noise_block<std::int16_t>();
    std::vector<float> mono(kFrames);
    Capture c;
    double t = 1.0e9;
    for (auto _ : state) {
        std::size_t n = first_channel_to_float(SampleFormat::I16, in.data(), in.size(), kChannels, mono.data());
        c.add_block(mono.data(), n, t);
        t += 0.01;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(in.size()));
}
BENCHMARK(BM_InputCallbackI16Stereo);

}  // namespace
}  // namespace corvane::audio

BENCHMARK_MAIN();
