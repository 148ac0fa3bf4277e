// The script the window injects before the page's own scripts, defining
// window.__CORVANE__ (the desktop host contract, gui/README.md). Its source is
// web-ui/desktop/bridge.js, carried in the embedded front-end table, where node's
// tests reach it too; the page routes never serve it.
#pragma once

#include <string>
#include <string_view>

#include "corvane/base/result.hpp"

namespace corvane::gui {

inline constexpr std::string_view kBridgeAsset = "desktop/bridge.js";

// The bridge's text, or why this build has none.
Result<std::string> bridge_script();

}  // namespace corvane::gui
