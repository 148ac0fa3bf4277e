// The configuration commands of the Settings view, the UI hints the page asks
// for first, and the activity export. The bodies live in the host's web API
// module, shared with the demo engine; these entries only take the arguments
// and shape the answers.
#include <cstdlib>

#include "corvane/base/text.hpp"
#include "corvane/file.hpp"
#include "corvane/gui/commands.hpp"
#include "corvane/host/config_load.hpp"
#include "corvane/host/config_save.hpp"
#include "corvane/host/config_validate.hpp"
#include "corvane/host/webapi_config.hpp"
#include "corvane/host/webapi_files.hpp"
#include "corvane/host/webapi_info.hpp"
#include "corvane/web/utf8_lossy.hpp"

namespace corvane::gui {
namespace {

namespace webapi = host::webapi;
using host::Config;
using nlohmann::json;

Result<Config> read_config(const Args& a, std::string_view key) {
    return a.read<Config>(key, [](const json& j) { return Config::deserialize(j); });
}

// Both dialogs offer the configuration's own type first.
const std::vector<FileFilter>& config_filters() {
    static const std::vector<FileFilter> filters{{"Corvane config (TOML)", {"toml"}}, {"All files", {"*"}}};
    return filters;
}

// null when the variable is unset, empty or not UTF-8; else its text unchanged.
json env_hint(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v || !text::valid_utf8(v)) return nullptr;
    return std::string(v);
}

// "Written" in a file the operator picked: the export holds the status token
// when one is set, so it is private like the configuration itself.
// Written where a link there points, and only into a regular file.
Status write_export(const std::string& path, std::string_view text) {
    std::string target = TRY(check_write_target(path));
    auto written = write_file_atomic(target, text, host::kConfigFileMode);
    if (!written.ok() && target != path && written.error().starts_with(target + ": "))
        return fail(path + written.error().substr(target.size()));
    return written;
}

}  // namespace

void register_config_commands(CommandTable& t) {
    t.add("load_config", RunMode::Dispatch, [](const Args& a, const CommandEnv&) -> Answer {
        auto path = TRY(a.text("path"));
        return answer_text(TRY(webapi::load_config(path)));
    });
    t.add("save_config", RunMode::Dispatch, [](const Args& a, const CommandEnv&) -> Answer {
        auto path = TRY(a.text("path"));
        auto text = TRY(a.text("text"));
        return answer_text(TRY(webapi::save_config(path, text)));
    });
    t.add("config_get", RunMode::Dispatch, [](const Args& a, const CommandEnv&) -> Answer {
        auto path = TRY(a.text("path"));
        return answer_json(webapi::config_view_json(TRY(webapi::config_get(path))));
    });
    t.add("config_put", RunMode::Dispatch, [](const Args& a, const CommandEnv&) -> Answer {
        auto path = TRY(a.text("path"));
        auto value = TRY(a.value("config"));
        auto [config, extra] = TRY(webapi::config_from_json(value));
        return answer_text(TRY(webapi::config_put(path, config, extra)));
    });
    t.add("config_parse", RunMode::Dispatch, [](const Args& a, const CommandEnv&) -> Answer {
        auto text = TRY(a.text("text"));
        return answer_json(TRY(host::parse_and_validate_config(text)).to_ordered_json());
    });
    t.add("config_check", RunMode::Dispatch, [](const Args& a, const CommandEnv&) -> Answer {
        auto config = TRY(read_config(a, "config"));
        TRY(host::validate_config(config));
        return answer_text(host::config_to_toml(config));
    });
    t.add("config_export", RunMode::Task, [](const Args& a, const CommandEnv& env) -> Answer {
        auto config = TRY(read_config(a, "config"));
        TRY(host::validate_config(config));
        // Validation refuses what TOML cannot hold, so the text is never empty.
        std::string text = TRY(host::config_toml_text(config));
        auto choice = env.app->dialogs().save_file({"corvane.toml", config_filters()});
        if (!choice) return answer_text("");
        if (!choice->local) return fail(not_local_error(*choice));
        TRY(write_export(choice->location, text));
        return answer_text(web::utf8_lossy(choice->location));
    });
    t.add("config_import", RunMode::Task, [](const Args&, const CommandEnv& env) -> Answer {
        auto choice = env.app->dialogs().open_file({"", config_filters()});
        if (!choice) return answer_null();
        if (!choice->local) return fail(not_local_error(*choice));
        Config config = TRY(webapi::config_import(choice->location));
        return answer_json(json{{"config", config.to_json_value()},
                                {"path", web::utf8_lossy(choice->location)},
                                {"toml", host::config_to_toml(config)}});
    });
}

void register_info_commands(CommandTable& t) {
    t.add("ui_hints", RunMode::Dispatch, [](const Args&, const CommandEnv& env) -> Answer {
        const App& app = *env.states.app;
        json info = webapi::app_info();
        nlohmann::ordered_json hints;
        hints["addr"] = app.addr();
        hints["demo"] = app.demo().has_value();
        hints["view"] = env_hint("CORVANE_GUI_VIEW");
        hints["theme"] = env_hint("CORVANE_GUI_THEME");
        hints["default_config"] = web::utf8_lossy(webapi::default_config_path());
        hints["tray"] = app.tray.load();
        hints["platform"] = "linux";
        hints["app_version"] = info["app_version"];
        hints["app_commit"] = info["app_commit"];
        return answer_json(hints);
    });
    t.add("save_activity", RunMode::Dispatch, [](const Args& a, const CommandEnv&) -> Answer {
        auto text = TRY(a.text("text"));
        return answer_text(web::utf8_lossy(TRY(webapi::save_activity(text))));
    });
}

}  // namespace corvane::gui
