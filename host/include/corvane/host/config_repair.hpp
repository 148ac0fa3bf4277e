// Repair of a configuration opened for the operator: keys that the file set
// are reset to their defaults one at a time, the key the failing rule names
// first preferred, until the configuration validates.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/base/result.hpp"
#include "corvane/host/config.hpp"
#include "corvane/host/config_load.hpp"

namespace corvane::host {

// Changes `config` in place; the notes of the resets in their order, or the
// validation message no single reset cures (the configuration may then hold
// earlier resets: the caller discards it).
Result<std::vector<LoadNote>> repair_config(Config& config, const std::vector<std::string>& keys_read);

// A copy with "section.key" at its default, or none.
std::optional<Config> reset_key_to_default(const Config& config, std::string_view dotted);

// Where `key` stands in `message` as a whole name: not preceded by a letter,
// digit, "_" or ".", not followed by a letter, digit or "_".
std::optional<size_t> find_key_in_message(std::string_view message, std::string_view key);

void retain_other_keys(std::vector<std::string>& keys, std::string_view key);
void dedup_keys(std::vector<std::string>& keys);  // of a sorted list

}  // namespace corvane::host
