#include "corvane/base/text.hpp"
#include "corvane/fm/level.hpp"

namespace corvane::fm {

FmBandwidth parse_fm_bandwidth(std::string_view text) {
    // The command line's word is taken as typed: " wide" is not a bandwidth.
    const std::string word = text::ascii_lower(text);
    if (word == "n" || word == "nbfm" || word == "narrow") return FmBandwidth::narrow;
    if (word == "w" || word == "wide" || word == "wbfm") return FmBandwidth::wide;
    return FmBandwidth::none;
}

FmBusy parse_fm_busy(std::string_view text) {
    const std::string word = text::ascii_lower(text::trim(text));
    if (word == "off") return FmBusy::off;
    if (word == "low") return FmBusy::low;
    if (word == "normal") return FmBusy::normal;
    if (word == "high") return FmBusy::high;
    return FmBusy::none;
}

}  // namespace corvane::fm
