// The pieces of the status-link commands that tests reach directly.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "corvane/base/result.hpp"
#include "corvane/gui/app_state.hpp"

namespace corvane::gui {

// The address `connect` links to: the demo engine's for "demo" in any ASCII
// case (started, HF, when none runs), "127.0.0.1:8320" for blanks, else the
// address trimmed.
Result<std::string> connect_target(App& app, std::string_view address);

// {"cmd":"host","line"} and {"cmd":"tune","ptt","secs"}, keys sorted; an absent
// push-to-talk flag is true, seconds that are not finite are null.
nlohmann::json host_request(std::string_view line);
nlohmann::json tune_request(double secs, std::optional<bool> ptt);

}  // namespace corvane::gui
