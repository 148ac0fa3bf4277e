#include <string>

#include "corvane/host/demo_tables.hpp"
#include "corvane/modem_dsp/tables.hpp"

namespace corvane::host {

std::optional<DemoHfLevel> demo_hf_level(uint32_t bw, uint32_t level) {
    auto entry = modem_dsp::mode_entry(std::to_string(bw), modem_dsp::TableSet::generated);
    if (!entry.ok()) return std::nullopt;
    const modem_dsp::LevelEntry* l = (*entry)->level(level);
    if (!l) return std::nullopt;
    return DemoHfLevel{static_cast<uint8_t>(l->family), l->bits_per_symbol, l->points};
}

}  // namespace corvane::host
