// What building the modem tables costs: table set 0 of each bandwidth (the
// generated level tables and the mode entry the demo asks for) and the FM
// level plan's constellations. Each is built once per process in the program;
// here each builder runs repeatedly from scratch.
#include <benchmark/benchmark.h>

#include "corvane/fm/level.hpp"
#include "corvane/modem_dsp/tables.hpp"

namespace {

using namespace corvane::modem_dsp;
namespace fm = corvane::fm;

const char* const kBandwidthNames[] = {"500", "2300", "2750"};

// The first call through the once-only cells, as the demo's first HF
// constellation meets it: geometries, phase table, level tables, mode entry.
void BM_FirstUseModeEntrySet0(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(mode_entry_set0("2300").value().get());
}
BENCHMARK(BM_FirstUseModeEntrySet0)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_LevelGeometries(benchmark::State& state) {
    for (auto _ : state)
        for (size_t bw = 0; bw < kBandwidths; ++bw) benchmark::DoNotOptimize(build_level_geometries(level_records(bw)));
}
BENCHMARK(BM_LevelGeometries)->Unit(benchmark::kMicrosecond);

void BM_SyntheticPhaseTable(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(build_synthetic_phase_table());
}
BENCHMARK(BM_SyntheticPhaseTable)->Unit(benchmark::kMicrosecond);

void BM_GenerateLevelTables(benchmark::State& state) {
    const size_t bw = static_cast<size_t>(state.range(0));
    state.SetLabel(kBandwidthNames[bw]);
    for (auto _ : state) benchmark::DoNotOptimize(generate_level_tables(bw).value());
}
BENCHMARK(BM_GenerateLevelTables)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// The mode entry alone, from level tables already generated.
void BM_BuildModeEntrySet0(benchmark::State& state) {
    const size_t bw = static_cast<size_t>(state.range(0));
    state.SetLabel(kBandwidthNames[bw]);
    const auto phases = synthetic_phase_table();
    const auto levels = level_tables(bw, TableSet::generated).value();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            build_mode_entry(bw, TableSet::generated, PhaseTables{phases, phases}, levels).value());
}
BENCHMARK(BM_BuildModeEntrySet0)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// All of table set 0 from nothing: geometries, phase table, and for every
// bandwidth its level tables and mode entry.
void BM_WholeTableSet0(benchmark::State& state) {
    for (auto _ : state) {
        const std::vector<uint32_t> phases = build_synthetic_phase_table();
        for (size_t bw = 0; bw < kBandwidths; ++bw) {
            const auto geometries = build_level_geometries(level_records(bw)).value();
            const auto levels = generate_level_tables(geometries).value();
            benchmark::DoNotOptimize(
                build_mode_entry(bw, TableSet::generated, PhaseTables{phases, phases}, levels).value());
        }
    }
}
BENCHMARK(BM_WholeTableSet0)->Unit(benchmark::kMillisecond);

void BM_FmConstellations(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(fm::build_fm_constellations());
}
BENCHMARK(BM_FmConstellations)->Unit(benchmark::kMicrosecond);

// The plan's derived figures: both band edges and all 26 bit rates.
void BM_FmPlanFigures(benchmark::State& state) {
    for (auto _ : state) {
        double sum = 0;
        for (bool wide : {false, true}) {
            const auto [lo, hi] = fm::fm_band_edges(wide);
            sum += lo + hi;
            for (unsigned l = fm::kFmFirstLevel; l <= fm::kFmLastLevel; ++l)
                sum += fm::fm_bit_rate(fm::fm_level(wide, l).value());
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_FmPlanFigures)->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
