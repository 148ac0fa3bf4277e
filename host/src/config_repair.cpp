/*
 * Brings a configuration that fails validation to one that passes by putting one key at a time
 * back to its default. Each round validates, picks a key named in the error message, resets it on
 * a copy and adopts that copy only if the message goes away or changes. The rounds share one
 * shrinking list of candidate keys, so no key is reset twice and the loop must end. When no single
 * reset helps, the message becomes the failure, and resets made in earlier rounds stay in the
 * caller's configuration.
 */
#include "corvane/host/config_repair.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "corvane/host/config_validate.hpp"

namespace corvane::host {
namespace {

bool word_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

// Finds the key only where it stands as a whole name: "rig.split" is passed over in
// "rig.split_vfo" because "_" follows it. A full stop may follow, so a key that ends a sentence
// still counts.
std::optional<size_t> find_key_in_message(std::string_view message, std::string_view key) {
    if (key.empty()) return std::nullopt;
    for (size_t from = 0; from <= message.size();) {
        size_t at = message.find(key, from);
        if (at == std::string_view::npos) return std::nullopt;
        size_t end = at + key.size();
        bool before_ok = at == 0 || !(word_char(message[at - 1]) || message[at - 1] == '.');
        bool after_ok = end == message.size() || !word_char(message[end]);
        if (before_ok && after_ok) return at;
        from = end;
    }
    return std::nullopt;
}

void retain_other_keys(std::vector<std::string>& keys, std::string_view key) {
    std::erase_if(keys, [&](const std::string& k) { return k == key; });
}

// std::unique drops only neighbouring equals, so the list must be sorted first.
void dedup_keys(std::vector<std::string>& keys) { keys.erase(std::unique(keys.begin(), keys.end()), keys.end()); }

// Edits a table made from the configuration and reads it back, so the caller's object is
// untouched. "rig.baud" splits at the first dot into section "rig" and key "baud".
std::optional<Config> reset_key_to_default(const Config& config, std::string_view dotted) {
    auto dot = dotted.find('.');
    if (dot == std::string_view::npos) return std::nullopt;
    auto table = config.to_toml_value();
    if (!table.ok()) return std::nullopt;
    auto section = table->find(dotted.substr(0, dot));
    if (section == table->end()) return std::nullopt;
    auto* keys = section->second.get<ConfigTable>();
    if (!keys) return std::nullopt;
    auto value = default_value_of_key(dotted);
    if (!value) return std::nullopt;
    (*keys)[std::string(dotted.substr(dot + 1))] = std::move(*value);
    auto back = Config::deserialize(ConfigValue(std::move(table).value()));
    if (!back.ok()) return std::nullopt;
    return std::move(back).value();
}

Result<std::vector<LoadNote>> repair_config(Config& config, const std::vector<std::string>& keys_read) {
    std::vector<std::string> candidates = keys_read;
    std::sort(candidates.begin(), candidates.end());
    dedup_keys(candidates);
    std::vector<LoadNote> notes;
    for (;;) {
        const Status failed = validate_config(config);
        if (failed.ok()) return notes;
        const std::string& message = failed.error();

        std::vector<std::pair<size_t, std::string>> named;
        for (const auto& k : candidates)
            if (auto at = find_key_in_message(message, k)) named.emplace_back(*at, k);
        // Pairs sort by position first, so the key named earliest in the message is tried first.
        std::sort(named.begin(), named.end());

        std::optional<std::string> chosen;
        std::optional<Config> repaired;
        // First pass: a named key whose reset cures or at least changes the message.
        for (const auto& [at, key] : named) {
            auto reset = reset_key_to_default(config, key);
            if (!reset) continue;
            const Status after = validate_config(*reset);
            // The same message means this reset did not help; a different one is progress for the
            // next round.
            if (!after.ok() && after.error() == message) continue;
            chosen = key;
            repaired = std::move(reset);
            break;
        }
        // Second pass: any key read whose reset alone cures it.
        if (!chosen) {
            for (const auto& key : candidates) {
                auto reset = reset_key_to_default(config, key);
                if (!reset || !validate_config(*reset).ok()) continue;
                chosen = key;
                repaired = std::move(reset);
                break;
            }
        }
        if (!chosen) return fail(message);
        notes.push_back(
            {*chosen, true, fmt::format("{}; {} is {} (its default)", message, *chosen, default_text_of_key(*chosen))});
        retain_other_keys(candidates, *chosen);
        config = std::move(*repaired);
    }
}

}  // namespace corvane::host
