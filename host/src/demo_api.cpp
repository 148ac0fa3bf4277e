// The demo's small web API: a configuration kept in memory (never written to
// disk), empty device lists, and no downloads.
#include <unistd.h>

#include "corvane/host/config_load.hpp"
#include "corvane/host/config_validate.hpp"
#include "corvane/host/demo_clients.hpp"
#include "corvane/host/webapi_config.hpp"
#include "corvane/host/webapi_info.hpp"

namespace corvane::host {

using nlohmann::json;

namespace {

constexpr const char* kKeptInMemory = "(demo: kept in memory)";

// A missing key yields null instead of an exception, which leaves it to the code that reads the
// value to accept or refuse it.
json arg(const json& args, const char* key) {
    auto it = args.find(key);
    return it == args.end() ? json(nullptr) : *it;
}

// Parsing comes first, then validation, and either error goes straight to the caller. Just the
// configuration half of the loaded pair is used.
Result<Config> checked_config(const json& args) {
    auto loaded = TRY(webapi::config_from_json(arg(args, "config")));
    Config cfg = std::move(loaded.first);
    TRY(validate_config(cfg));
    return cfg;
}

}  // namespace

// DemoApi::call hands this list to ui_hints, so it has to stay in step with the names that call
// handles. The vector is built once, on first use, and shared by reference.
const std::vector<std::string>& demo_api_commands() {
    static const std::vector<std::string> names = {"ui_hints",     "engine_state", "config_get",    "config_put",
                                                   "config_check", "config_parse", "config_export", "list_devices",
                                                   "list_trusdx",  "list_hid",     "usb_devices"};
    return names;
}

DemoApi::DemoApi(std::string ui_build) : ui_build_(std::move(ui_build)) {}

// Returns a copy so that callers can format the configuration without holding the lock.
Config DemoApi::copy_config() {
    MutexLock lock(mu_);
    return config_;
}

Result<json> DemoApi::call(const std::string& name, const json& args) {
    if (name == "ui_hints") return webapi::ui_hints("demo", kKeptInMemory, demo_api_commands(), ui_build_);
    if (name == "engine_state") {
        json m = {{"binary", ""},
                  {"pid", static_cast<int64_t>(getpid())},
                  {"restart", false},
                  {"running", true},
                  {"status_port", 0}};
        webapi::add_app_info(m);
        return m;
    }
    if (name == "config_get") {
        Config cfg = copy_config();
        auto toml = cfg.write_toml();
        // A configuration that cannot be written as TOML still gets an answer here: the JSON form
        // is sent with an empty text.
        return json{{"config", cfg.to_json_value()},
                    {"exists", true},
                    {"path", kKeptInMemory},
                    {"toml", toml.ok() ? toml.value() : std::string()}};
    }
    // The three commands share the same checks and the same answer, the TOML text; config_put
    // alone also stores the configuration.
    if (name == "config_put" || name == "config_check" || name == "config_export") {
        Config cfg = TRY(checked_config(args));
        // The text is written before the configuration is kept, so a value
        // TOML cannot hold is refused instead of answered with an empty text.
        std::string toml = TRY(cfg.write_toml());
        if (name == "config_put") {
            // Parsing, validation and writing have worked on a local object, so the lock covers no
            // more than the assignment.
            MutexLock lock(mu_);
            config_ = std::move(cfg);
        }
        return json(std::move(toml));
    }
    if (name == "config_parse") {
        auto t = args.find("text");
        // A missing or non-string text is parsed as an empty one.
        std::string text = t != args.end() && t->is_string() ? t->get<std::string>() : std::string();
        Config cfg = TRY(parse_and_validate_config(text));
        // Answers with the JSON form and leaves the stored configuration as it was.
        return TRY(config_to_json_value(cfg));
    }
    if (name == "list_devices" || name == "list_trusdx" || name == "list_hid") return json::array();
    if (name == "usb_devices") return json{{"devices", json::array()}, {"generation", 0}};
    // Reached for every name not matched above, so a new command needs a branch before this line.
    return fail("no endpoint " + name);
}

web::DownloadResult DemoApi::recording(const std::string&) {
    return web::DownloadError{404, "this server has no recordings"};
}

web::DownloadResult DemoApi::log_file(const std::string&) {
    return web::DownloadError{404, "this server offers no log files"};
}

}  // namespace corvane::host
