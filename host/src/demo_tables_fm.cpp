#include <cmath>

#include "corvane/fm/level.hpp"
#include "corvane/host/demo_tables.hpp"

namespace corvane::host {

uint32_t demo_fm_rate(bool wide, uint32_t level) {
    // A level outside the plan is answered as level 1, as fm_bit_rate does.
    auto lv = fm::fm_level(wide, level);
    fm::FmLevel l = lv.ok() ? lv.value() : fm::fm_level(wide, 1).value();
    double r = std::nearbyint(fm::fm_bit_rate(l));  // the default rounding mode: halves to even
    if (!(r > 0)) return 0;
    if (r >= 4294967295.0) return UINT32_MAX;
    return static_cast<uint32_t>(r);
}

std::pair<double, double> demo_fm_band(bool wide) { return fm::fm_band_edges(wide); }

uint32_t demo_fm_bits(bool wide, uint32_t level) {
    if (level < fm::kFmFirstLevel || level > fm::kFmLastLevel) level = 1;
    return fm::fm_plan(wide).records[level].bits_per_symbol;
}

const std::vector<std::complex<double>>& demo_fm_ideal(uint32_t bits) { return fm::fm_constellation(bits); }

}  // namespace corvane::host
