/*
 * Checks the form of a call: a base of 3 to 7 capitals and digits with at least one digit, then an
 * optional suffix after a dash.
 */
#include "corvane/host/protocol.hpp"

#include <algorithm>

namespace corvane::host {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_upper_or_digit(char c) { return (c >= 'A' && c <= 'Z') || is_digit(c); }

bool valid_base(std::string_view base) {
    return base.size() >= 3 && base.size() <= 7 && std::all_of(base.begin(), base.end(), is_upper_or_digit) &&
           std::any_of(base.begin(), base.end(), is_digit);
}

bool valid_suffix(std::string_view s) {
    if (s == "R" || s == "T") return true;
    if (s.size() == 1) return s[0] >= '1' && s[0] <= '9';
    // two digits without a leading zero, 10 to 15
    return s.size() == 2 && s[0] == '1' && s[1] >= '0' && s[1] <= '5';
}

}  // namespace

bool is_valid_call(std::string_view call) {
    auto dash = call.find('-');
    if (dash == std::string_view::npos) return valid_base(call);
    // Splits at the first dash, so a second one lands in the suffix and is refused, as is the
    // empty suffix of "N1CALL-".
    return valid_base(call.substr(0, dash)) && valid_suffix(call.substr(dash + 1));
}

}  // namespace corvane::host
