/*
 * Builds two JSON objects for the web page: the build's identity, fixed at compile time, and the
 * start-up hints.
 */
#include "corvane/host/webapi_info.hpp"

#ifndef CORVANE_APP_VERSION
#error "the build passes CORVANE_APP_VERSION, CORVANE_APP_COMMIT and CORVANE_APP_TARGET"
#endif

namespace corvane::host::webapi {

using nlohmann::json;

json app_info() {
    return json{
        {"app_commit", CORVANE_APP_COMMIT}, {"app_target", CORVANE_APP_TARGET}, {"app_version", CORVANE_APP_VERSION}};
}

void add_app_info(json& value) {
    // A string key on an array or a number would throw, and null would silently become an object.
    if (!value.is_object()) return;
    const json info = app_info();
    // A key of the same name already in value is overwritten.
    for (auto& [k, v] : info.items()) value[k] = v;
}

json ui_hints(std::string_view kind, std::string_view default_config, const std::vector<std::string>& endpoints,
              std::string_view ui_build) {
    // Kind "demo" gives demo true and mode "engine"; only "observer" changes the mode.
    return json{
        {"addr", ""},
        {"default_config", default_config},
        {"demo", kind == "demo"},
        {"endpoints", endpoints},
        {"mode", kind == "observer" ? "observer" : "engine"},
        {"os", "linux"},
        {"platform", "web"},
        {"theme", nullptr},
        {"tray", false},
        {"ui_build", ui_build},
        {"view", nullptr},
    };
}

}  // namespace corvane::host::webapi
