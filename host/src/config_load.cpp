/*
 * Loads a configuration leniently: TOML text or JSON becomes one table, and load_config_table puts
 * each known key through the strict Config::deserialize by itself and merges those that pass. A
 * refused value leaves its key at the default and adds an error note; unknown names go to extra
 * with a note that is no error. parse_and_validate_config is the strict way in, which fails on the
 * first error note or on validation. The notes can then be logged or turned into JSON.
 */
#include "corvane/host/config_load.hpp"

#include <fmt/format.h>

#include <limits>

#include "corvane/base/text.hpp"
#include "corvane/host/config_validate.hpp"
#include "corvane/log/log.hpp"

namespace corvane::host {
namespace {

constexpr const char* kTarget = "corvane_host::config";

// A value as the notes show it: TOML's inline form. Values here come from a
// TOML table, which always has one.
std::string written(const ConfigValue& v) { return toml_inline(v).value_or("?"); }

// Written out from a default Config on first use. It also decides which names are known: a key
// that to_toml_value left out would be treated as unknown by load_config_table.
const ConfigTable& defaults_table() {
    static const ConfigTable table = Config{}.to_toml_value().value();
    return table;
}

}  // namespace

// Splits at the first dot, as in "log.max_mb". A name without a dot, an unknown section and an
// unknown key all give nullopt.
std::optional<ConfigValue> default_value_of_key(std::string_view dotted) {
    auto dot = dotted.find('.');
    if (dot == std::string_view::npos) return std::nullopt;
    auto section = defaults_table().find(dotted.substr(0, dot));
    if (section == defaults_table().end()) return std::nullopt;
    const auto* keys = section->second.get<ConfigTable>();
    if (!keys) return std::nullopt;
    auto key = keys->find(dotted.substr(dot + 1));
    if (key == keys->end()) return std::nullopt;
    return key->second;
}

std::string default_text_of_key(std::string_view dotted) {
    auto v = default_value_of_key(dotted);
    return v ? written(*v) : std::string();
}

// The note is not an error, so first_error_note passes over it and an unknown key does not stop a
// strict load.
LoadNote unknown_key_note(std::string_view dotted) {
    return {std::string(dotted), false, fmt::format("unknown key {} ignored (not a setting of this version)", dotted)};
}

void unknown_key_notes(std::string_view name, const ConfigTable& table, std::vector<LoadNote>& notes) {
    for (const auto& [key, value] : table) notes.push_back(unknown_key_note(fmt::format("{}.{}", name, key)));
}

LoadNote prefix_note(LoadNote note, std::string_view prefix) {
    if (!prefix.empty()) note.text = fmt::format("{}: {}", prefix, note.text);
    return note;
}

// The pointer leads into loaded.notes, so it is good only while loaded lives and its notes are not
// changed.
const LoadNote* first_error_note(const LoadedConfig& loaded) {
    for (const auto& n : loaded.notes)
        if (n.error) return &n;
    return nullptr;
}

LoadedConfig load_config_table(const ConfigTable& input, LoadOptions options) {
    LoadedConfig out;
    ConfigTable merged;
    for (const auto& [name, value] : input) {
        auto section = defaults_table().find(name);
        if (section == defaults_table().end()) {
            // An unknown section with keys gets one note per key; an empty one, or a value that is
            // no table, gets a single note under its own name. In each case the value is kept
            // whole in extra.
            const auto* table = value.get<ConfigTable>();
            if (table && !table->empty()) unknown_key_notes(name, *table, out.notes);
            else out.notes.push_back(unknown_key_note(name));
            out.extra[name] = value;
            continue;
        }
        const auto* table = value.get<ConfigTable>();
        // A plain value under a section's name, such as log = 5, is an error and is not kept in
        // extra.
        if (!table) {
            out.notes.push_back(
                {name, true, fmt::format("{0} = {1}: not a section; [{0}] takes its defaults", name, written(value))});
            continue;
        }
        // The dereference relies on each section of the default table being a table itself.
        const auto& known = *section->second.get<ConfigTable>();
        for (const auto& [key, v] : *table) {
            std::string dotted = fmt::format("{}.{}", name, key);
            if (!known.contains(key)) {
                out.notes.push_back(unknown_key_note(dotted));
                auto& kept = out.extra[name];
                if (!kept.is<ConfigTable>()) kept = ConfigTable{};
                kept.get<ConfigTable>()->emplace(key, v);
                continue;
            }
            // Each value is judged alone, so one bad key costs only itself.
            ConfigTable probe{{name, ConfigTable{{key, v}}}};
            auto read = Config::deserialize(ConfigValue(std::move(probe)));
            if (!read.ok()) {
                out.notes.push_back({dotted, true,
                                     fmt::format("{0} = {1}: {2}; {0} is {3} (its default)", dotted, written(v),
                                                 text::trim(read.error()), default_text_of_key(dotted))});
                continue;
            }
            auto& slot = merged[name];
            if (!slot.is<ConfigTable>()) slot = ConfigTable{};
            slot.get<ConfigTable>()->emplace(key, v);
            // dotted is moved from here, so any further use of it must come before this line.
            out.keys_read.push_back(std::move(dotted));
        }
    }
    // A section with no accepted key is absent from merged and so takes its defaults. If this
    // joint read fails, out.config has not been touched, and keys_read is emptied because none of
    // those keys took effect; notes and extra stay.
    auto read = Config::deserialize(ConfigValue(std::move(merged)));
    if (!read.ok()) {
        out.notes.push_back({"", true, fmt::format("{}; every key at its default", text::trim(read.error()))});
        out.keys_read.clear();
        return out;
    }
    out.config = std::move(read).value();
    // Done after the read so that it sees the value in effect. audio.backend remains in keys_read
    // although its value is replaced.
    if (options.rewrite_pulse && out.config.audio.backend == "pulse") {
        out.config.audio.backend = std::string(kSystemAudioBackend);
        out.notes.push_back(
            {"audio.backend", false,
             fmt::format("audio.backend = \"pulse\": PulseAudio is Linux only; {} is used", kSystemAudioBackend)});
    }
    return out;
}

Result<LoadedConfig> parse_config_text(std::string_view text, LoadOptions options) {
    auto table = TRY(parse_toml_table(text));
    return load_config_table(table, options);
}

Result<Config> parse_and_validate_config(std::string_view text, LoadOptions options) {
    auto loaded = TRY(parse_config_text(text, options));
    // Looked at before validation: a refused value has already given way to its default, so
    // validation would judge the default and miss the fault.
    if (const auto* note = first_error_note(loaded)) return fail(note->text);
    TRY(validate_config(loaded.config));
    return std::move(loaded.config);
}

namespace {

// `key` is the dotted name of the value ("log.max_mb", "x[1]"), for the
// sentence that refuses it, worded as validation words it.
Result<ConfigValue> to_toml_model(ConfigValue v, const std::string& key) {
    if (v.is<std::monostate>()) return fail("unsupported unit type");
    if (auto u = v.get<std::uint64_t>()) {
        // The file's integers are signed 64-bit: 9223372036854775807 is converted, and one more is
        // refused by name.
        constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        if (*u > kMax)
            return fail(fmt::format("{} {} is too large for the configuration file (at most {})", key, *u, kMax));
        return ConfigValue(static_cast<std::int64_t>(*u));
    }
    // a points into v, so the elements are replaced in place and v itself is returned. They are
    // named from 0, as in "x[0]"; the first one refused ends the conversion.
    if (auto a = v.get<ConfigArray>()) {
        size_t i = 0;
        for (auto& e : *a) e = TRY(to_toml_model(std::move(e), fmt::format("{}[{}]", key, i++)));
        return v;
    }
    if (auto t = v.get<ConfigTable>()) {
        // The outermost call has an empty key, which keeps a leading dot out of the names: "log",
        // then "log.max_mb".
        for (auto& [k, e] : *t) e = TRY(to_toml_model(std::move(e), key.empty() ? k : fmt::format("{}.{}", key, k)));
        return v;
    }
    return v;
}

std::string_view json_kind(const nlohmann::json& j) {
    if (j.is_array()) return "an array";
    if (j.is_string()) return "a string";
    if (j.is_number()) return "a number";
    if (j.is_boolean()) return "a boolean";
    if (j.is_null()) return "null";
    return "a binary value";
}

}  // namespace

Result<ConfigTable> json_to_toml_table(const nlohmann::json& value) {
    if (!value.is_object())
        return fail(fmt::format("unsupported type {}: a configuration is a JSON object", json_kind(value)));
    // The dereference below relies on a JSON object becoming a ConfigTable, which is why anything
    // else is turned away first.
    auto v = TRY(to_toml_model(TRY(config_value_from_json(value)), ""));
    return std::move(*v.get<ConfigTable>());
}

Result<LoadedConfig> load_config_json(const nlohmann::json& value, LoadOptions options) {
    auto table = TRY(json_to_toml_table(value));
    return load_config_table(table, options);
}

void log_load_note(const LoadNote& note) {
    if (note.error) CV_ERROR(kTarget, "{}", note.text);
    else CV_WARN(kTarget, "{}", note.text);
}

nlohmann::json note_to_json(const LoadNote& note) {
    return {{"key", note.key}, {"error", note.error}, {"text", note.text}};
}

nlohmann::json notes_to_json(const std::vector<LoadNote>& notes) {
    // Starts as an array so that an empty list gives [] and not null.
    auto out = nlohmann::json::array();
    for (const auto& n : notes) out.push_back(note_to_json(n));
    return out;
}

}  // namespace corvane::host
