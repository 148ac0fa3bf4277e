// Small bodies of the web API shared by the desktop commands and the demo
// engine: the application information and the web form of the UI hints.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace corvane::host::webapi {

// {"app_commit", "app_target", "app_version"}: the build's short git hash
// ("unknown" outside a checkout), the compiler's target triple, the version.
nlohmann::json app_info();

// Inserts the application information into an object, replacing values of the
// same names; any other value is left unchanged.
void add_app_info(nlohmann::json& value);

// What a server of the front-end answers to "ui_hints" (sorted keys). `kind`
// "demo" sets demo, "observer" the observer mode; `ui_build` is the id of the
// front-end files that server offers.
nlohmann::json ui_hints(std::string_view kind, std::string_view default_config,
                        const std::vector<std::string>& endpoints, std::string_view ui_build);

}  // namespace corvane::host::webapi
