/*
 * Reads the program's arguments and the window size text into plain values, without reporting bad
 * input: an argument that fits no rule is passed over, and a malformed size gives nullopt.
 */
#include "corvane/gui/command_line.hpp"

#include <charconv>
#include <cmath>

#include "corvane/base/text.hpp"

namespace corvane::gui {
namespace {

constexpr std::string_view kFmPrefix = "--demo-fm=";

std::optional<double> plain_decimal(std::string_view s) {
    if (s.empty()) return std::nullopt;
    double v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The number has to fill the whole text: "800px" stops at "p" and is refused.
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    // from_chars also accepts "inf" and "nan", so the finite check is needed.
    if (!std::isfinite(v) || v <= 0) return std::nullopt;
    return v;
}

}  // namespace

CommandLine parse_command_line(const std::vector<std::string>& args) {
    CommandLine out;
    for (const auto& a : args)
        if (a == "--demo") out.demo = true;
    for (const auto& a : args) {
        if (a.size() >= kFmPrefix.size() && a.starts_with(kFmPrefix)) {
            out.demo_fm = a.substr(kFmPrefix.size());
            break;
        }
    }
    out.addr = std::string(kDefaultEngineAddr);
    for (const auto& a : args) {
        // The first such argument wins, so args must not include the program's own name.
        if (!a.starts_with("--")) {
            out.addr = a;
            break;
        }
    }
    return out;
}

std::optional<std::pair<double, double>> parse_gui_size(std::string_view value) {
    if (!text::valid_utf8(value)) return std::nullopt;
    auto x = value.find('x');
    if (x == std::string_view::npos) return std::nullopt;
    auto w = plain_decimal(value.substr(0, x));
    auto h = plain_decimal(value.substr(x + 1));
    if (!w || !h) return std::nullopt;
    return std::pair{*w, *h};
}

}  // namespace corvane::gui
