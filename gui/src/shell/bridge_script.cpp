/*
 * Turns the embedded bridge asset into text for injection, or reports a failure when the table has
 * no entry.
 */
#include "bridge_script.hpp"

#include "corvane/web/ui_assets.hpp"

namespace corvane::gui {

Result<std::string> bridge_script() {
    auto bytes = web::ui_asset_lookup(kBridgeAsset);
    if (!bytes) return fail("this build carries no desktop bridge: " + std::string(kBridgeAsset) + " is not embedded");
    return std::string(bytes->begin(), bytes->end());
}

}  // namespace corvane::gui
