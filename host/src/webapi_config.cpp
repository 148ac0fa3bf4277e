#include "corvane/host/webapi_config.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <fmt/format.h>

#include "corvane/base/text.hpp"
#include "corvane/file.hpp"
#include "corvane/host/config_repair.hpp"
#include "corvane/host/config_save.hpp"
#include "corvane/host/config_validate.hpp"
#include "corvane/log/log.hpp"
#include "text_file.hpp"

namespace corvane::host::webapi {
namespace {

std::string trimmed(std::string_view path) { return std::string(text::trim(path)); }

bool is_regular_file(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string parent_folder(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string backup_path(const std::string& path) { return path + ".bak"; }

// Whether the file at `p` is there but could not be read or parsed: a save
// would replace what the operator wrote with what the form holds.
bool unusable_file(const std::string& p) {
    auto text = read_text_file(p);
    if (!text.ok()) return text.kind() != IoKind::NotFound;
    return !parse_config_text(*text).ok();
}

}  // namespace

std::string default_config_path() { return config_file_path().value_or(std::string()); }

Result<std::string> load_config(std::string_view path) {
    std::string p = trimmed(path);
    if (p.empty()) return config_to_toml(Config{});
    auto text = read_text_file(p);
    if (text.ok()) return std::move(text).value();
    if (text.kind() == IoKind::NotFound) return config_to_toml(Config{});
    return fail(fmt::format("{}: {}", path, text.error()));
}

Result<ConfigView> config_get(std::string_view path) {
    ConfigView view;
    view.exists = is_regular_file(trimmed(path));
    std::string text = TRY(load_config(path));
    auto loaded = TRY_CTX(path, parse_config_text(text));
    auto repaired = TRY_CTX(path, repair_config(loaded.config, loaded.keys_read));

    view.config = std::move(loaded.config);
    std::string prefix = trimmed(path);
    for (auto& n : loaded.notes) view.notes.push_back(prefix_note(std::move(n), prefix));
    for (auto& n : repaired) view.notes.push_back(prefix_note(std::move(n), prefix));
    return view;
}

Result<std::pair<Config, ConfigTable>> config_from_json(const nlohmann::json& value) {
    auto loaded = TRY_CTX("config", load_config_json(value));
    if (const LoadNote* bad = first_error_note(loaded)) return fail("config: " + bad->text);
    for (const auto& n : loaded.notes) log_load_note(prefix_note(n, "config"));
    return std::pair{std::move(loaded.config), std::move(loaded.extra)};
}

void merge_unknown_keys(ConfigTable& into, const ConfigTable& over) {
    for (const auto& [name, value] : over) {
        auto it = into.find(name);
        const auto* over_table = value.get<ConfigTable>();
        if (it != into.end() && over_table) {
            if (auto* into_table = it->second.get<ConfigTable>()) {
                merge_unknown_keys(*into_table, *over_table);
                continue;
            }
        }
        into.insert_or_assign(name, value);
    }
}

Result<std::string> config_put(std::string_view path, const Config& config, const ConfigTable& json_extra) {
    TRY(validate_config(config));
    Config copy = config;
    if (status_port_needs_token(copy.host)) copy.host.status_token = TRY(make_status_token());

    // The file's own unknown keys survive the save; a file that cannot be
    // read or parsed has none to give, and is kept as its backup instead.
    ConfigTable extra;
    if (std::string p = trimmed(path); !p.empty()) {
        if (auto text = read_text_file(p); text.ok())
            if (auto loaded = parse_config_text(*text); loaded.ok()) extra = std::move(loaded->extra);
    }
    merge_unknown_keys(extra, json_extra);

    // Validation has refused what the writer cannot hold, so this only fails
    // on a fault of our own; an empty text must never replace the file.
    std::string text = add_extra_keys_to_toml(TRY(config_toml_text(copy)), extra);
    TRY(write_text_file(path, text));
    return text;
}

Result<std::string> save_config(std::string_view path, std::string_view text) {
    Config parsed = TRY(parse_and_validate_config(text));
    TRY(write_text_file(path, text));
    return config_to_toml(parsed);
}

Result<Config> config_import(std::string_view path) {
    std::string p(path);
    auto text = TRY_CTX(path, read_text_file(p));
    return TRY_CTX(path, parse_and_validate_config(text));
}

Status write_text_file(std::string_view path, std::string_view text) {
    std::string p = trimmed(path);
    if (p.empty()) return {};
    if (std::string folder = parent_folder(p); !folder.empty()) TRY(create_folders(folder));
    // A file that is a link (a dotfiles folder, say) is written where the
    // link points, as writing into it in place would: the rename of the
    // atomic write would otherwise put a plain file in the link's place.
    // Anything but a regular file there is refused, never replaced.
    std::string target = TRY(check_write_target(p));
    // What the operator wrote in a file we cannot read is not ours to drop:
    // it stays whole beside the new file.
    if (unusable_file(target)) {
        std::string backup = backup_path(target);
        TRY_CTX(fmt::format("{} could not be read and could not be kept as {}, so it was not replaced", p, backup),
                keep_as_backup(target, backup));
        CV_WARN("corvane_host::config", "{} could not be read: it is kept as {}", p, backup);
    }
    auto written = write_file_atomic(target, text, kConfigFileMode);
    if (!written.ok() && target != p && written.error().starts_with(target + ": "))
        return fail(p + written.error().substr(target.size()));
    return written;
}

nlohmann::json config_view_json(const ConfigView& view) {
    return nlohmann::json{{"config", view.config.to_json_value()},
                          {"exists", view.exists},
                          {"notes", notes_to_json(view.notes)},
                          {"toml", config_to_toml(view.config)}};
}

}  // namespace corvane::host::webapi
