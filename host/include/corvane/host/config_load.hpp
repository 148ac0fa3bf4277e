// Tolerant loading of the configuration: a problem with one key becomes a
// note, the key keeps its default, and what this version does not know is
// kept aside (`extra`) so that saving can put it back.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "corvane/base/result.hpp"
#include "corvane/host/config.hpp"
#include "corvane/host/config_value.hpp"

namespace corvane::host {

struct LoadNote {
    std::string key;     // dotted key, a section name, or empty for the whole input
    bool error = false;  // true: the configuration differs from what was written
    std::string text;    // one sentence that names the key itself
    bool operator==(const LoadNote&) const = default;
};

struct LoadedConfig {
    Config config;
    std::vector<LoadNote> notes;
    std::vector<std::string> keys_read;  // dotted names read and accepted, in reading order
    ConfigTable extra;                   // unknown top-level names and unknown keys per section
};

// The Windows program reads a stored audio.backend of "pulse" as the system
// back end, with a note. On Linux PulseAudio is a real choice, so the rewrite
// is off here; the option keeps the rule testable.
#ifdef _WIN32
inline constexpr bool kRewritePulseBackend = true;
#else
inline constexpr bool kRewritePulseBackend = false;
#endif

struct LoadOptions {
    bool rewrite_pulse = kRewritePulseBackend;
};

// Never fails: every problem becomes a note.
LoadedConfig load_config_table(const ConfigTable& input, LoadOptions options = {});

// Fails only when the text is not TOML (the reader's message, with line and
// column), or is too large or nested too deeply to read safely.
Result<LoadedConfig> parse_config_text(std::string_view text, LoadOptions options = {});

// Strict: the first refused value's note, else the validation message.
Result<Config> parse_and_validate_config(std::string_view text, LoadOptions options = {});

// The front-end's object: converted to a TOML table (failing on a value that
// is not an object, on a null anywhere, on an integer above the signed 64-bit
// range), then loaded as above.
Result<LoadedConfig> load_config_json(const nlohmann::json& value, LoadOptions options = {});
Result<ConfigTable> json_to_toml_table(const nlohmann::json& value);

// The default of "section.key" as a TOML value, or none.
std::optional<ConfigValue> default_value_of_key(std::string_view dotted);
// Its TOML inline form ("\"host\"", "2300"), or empty when there is none.
std::string default_text_of_key(std::string_view dotted);

const LoadNote* first_error_note(const LoadedConfig& loaded);
LoadNote unknown_key_note(std::string_view dotted);
void unknown_key_notes(std::string_view name, const ConfigTable& table, std::vector<LoadNote>& notes);
LoadNote prefix_note(LoadNote note, std::string_view prefix);

// Writes the note's text under the target corvane_host::config: error level
// when `error`, warning level otherwise.
void log_load_note(const LoadNote& note);

// {"error", "key", "text"} (sorted, for answers built at run time).
nlohmann::json note_to_json(const LoadNote& note);
nlohmann::json notes_to_json(const std::vector<LoadNote>& notes);

}  // namespace corvane::host
