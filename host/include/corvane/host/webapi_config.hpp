// The configuration bodies shared by the desktop commands and the demo's web
// API: reading the file for the Settings view (with the loader's notes and an
// automatic repair), storing the view's configuration with the file's unknown
// keys kept and a status token made where one is needed, raw TOML load and
// save, and import. Plain functions: no state, no lock, no thread.
//
// Paths are trimmed (Unicode white space) before they touch the file system,
// except by config_import; error texts name the path as the caller gave it.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "corvane/base/result.hpp"
#include "corvane/host/config.hpp"
#include "corvane/host/config_load.hpp"
#include "corvane/host/config_value.hpp"

namespace corvane::host::webapi {

struct ConfigView {
    Config config;                // as loaded and repaired
    bool exists = false;          // the trimmed path names a regular file
    std::vector<LoadNote> notes;  // the loader's, then the repair's; texts prefixed "path: "
};

// Never writes: a repaired configuration reaches the file only through config_put.
Result<ConfigView> config_get(std::string_view path);

// The file's text unchanged; the defaults' TOML for an empty path or a missing file.
Result<std::string> load_config(std::string_view path);

// The front-end's JSON, read tolerantly: the configuration and the keys this
// version does not know. A refused value fails as "config: ...".
Result<std::pair<Config, ConfigTable>> config_from_json(const nlohmann::json& value);

// Validates, makes a status token when the status port is open to other
// machines, keeps the file's unknown keys (the JSON's merged over them, table
// by table) and writes. Answers the text written.
Result<std::string> config_put(std::string_view path, const Config& config, const ConfigTable& json_extra);

// Writes the text as typed (comments kept) once it parses and validates;
// answers the normalised text of what it parsed to.
Result<std::string> save_config(std::string_view path, std::string_view text);

// The path as given, untrimmed.
Result<Config> config_import(std::string_view path);

// config_file_path as text, empty when none is known.
std::string default_config_path();

// Creates the missing folders and replaces the file atomically with mode 0600
// (it holds the status token): a failed write leaves the old file whole. An
// empty path writes nothing.
Status write_text_file(std::string_view path, std::string_view text);

// The merge of config_put: tables merge key by key, recursively; any other
// value of `over` replaces the one in `into`.
void merge_unknown_keys(ConfigTable& into, const ConfigTable& over);

// What the desktop's config_get answers: {config, exists, notes, toml} (sorted).
nlohmann::json config_view_json(const ConfigView& view);

}  // namespace corvane::host::webapi
