#include <string>

#include "corvane/host/demo_tables.hpp"
#include "corvane/modem_dsp/level_geometry.hpp"
#include "corvane/modem_dsp/tables.hpp"

namespace corvane::host {

// From the level's geometry and the constellation table alone: the whole mode
// entry (permutations, reference rows, carrier sequences) would hold some 6 MB
// for as long as the process runs, in every window that shows the demo.
std::optional<DemoHfLevel> demo_hf_level(uint32_t bw, uint32_t level) {
    auto index = modem_dsp::parse_bandwidth(std::to_string(bw));
    if (!index || level < 1 || level > modem_dsp::kLevels) return std::nullopt;
    auto geometries = modem_dsp::level_geometries(*index);
    if (!geometries.ok()) return std::nullopt;
    const modem_dsp::LevelGeometry& g = (*geometries)[level - 1];
    auto points = modem_dsp::constellation_points(g.bits_per_symbol);
    if (!points.ok()) return std::nullopt;
    DemoHfLevel out{static_cast<uint8_t>(g.family), g.bits_per_symbol, {}};
    for (const auto& p : *points) out.points.emplace_back(p.real(), p.imag());
    return out;
}

}  // namespace corvane::host
