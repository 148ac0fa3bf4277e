// The modem's call-sign rule, shared by validation (station.mycalls,
// modem.fm_digipeater) and mirrored by the front-end's settings form.
#pragma once

#include <string_view>

namespace corvane::host {

// A base of 3 to 7 characters from A-Z and 0-9 holding at least one digit,
// then optionally "-" and R, T, or 1 to 15 without a leading zero. Neither
// trims nor changes case: callers that take lower case pass an upper-cased copy.
bool is_valid_call(std::string_view call);

}  // namespace corvane::host
