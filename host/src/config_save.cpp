/*
 * Produces the text of the configuration file and puts it on disk. A configuration becomes TOML
 * first; extra keys can then be spliced into that text, and the result goes to an atomic write.
 * The splice copies the text line by line and tracks the current header, so it depends on text
 * values never starting a line with "[". Two helpers decide whether the status port needs a token
 * and make one.
 */
#include "corvane/host/config_save.hpp"

#include <fmt/format.h>

#include "corvane/base/text.hpp"
#include "corvane/file.hpp"
#include "corvane/host/config_validate.hpp"
#include "corvane/random.hpp"
#include "corvane/web/bind_addr.hpp"

namespace corvane::host {

std::string config_to_toml(const Config& config) { return config.write_toml().value_or(std::string()); }

Result<std::string> config_toml_text(const Config& config) {
    auto text = config.write_toml();
    if (text.ok()) return text;
    // Only an unsigned key above TOML's integers fails; say which one.
    TRY(validate_toml_range(config));
    // No unsigned key was out of range, so the writer's own error is returned.
    return text;
}

void flush_section_extras(std::string& out, const std::optional<std::string>& section,
                          std::map<std::string, std::string>& pending) {
    if (!section) return;
    auto it = pending.find(*section);
    if (it == pending.end()) return;
    std::string lines = std::move(it->second);
    pending.erase(it);
    // Extras go in before the blank line that closes a section: "a = 1", blank, becomes "a = 1",
    // "b = 2", blank.
    if (out.size() > 1 && out.ends_with("\n\n")) {
        out.pop_back();
        out += lines;
        out += '\n';
    } else {
        out += lines;
    }
}

namespace {

std::string header_name(std::string_view trimmed) {
    while (!trimmed.empty() && (trimmed.front() == '[' || trimmed.front() == ']')) trimmed.remove_prefix(1);
    while (!trimmed.empty() && (trimmed.back() == '[' || trimmed.back() == ']')) trimmed.remove_suffix(1);
    return std::string(text::trim(trimmed));
}

}  // namespace

// Keys already in the text win over extras of the same name. Text that does not parse counts as
// having no keys, and a value with no inline form is left out.
std::string add_extra_keys_to_toml(std::string_view text, const ConfigTable& extra) {
    if (extra.empty()) return std::string(text);
    ConfigTable have = parse_toml_table(text).value_or(ConfigTable{});

    std::map<std::string, std::string> pending;
    std::string top;
    ConfigTable unknown_sections;
    for (const auto& [name, value] : extra) {
        auto found = have.find(name);
        const auto* table = value.get<ConfigTable>();
        if (found != have.end()) {
            const auto* existing = found->second.get<ConfigTable>();
            if (!existing || !table || table->empty()) continue;
            for (const auto& [key, v] : *table) {
                if (existing->contains(key)) continue;
                auto inline_form = toml_inline(v);
                if (!inline_form.ok()) continue;
                pending[name] += fmt::format("{} = {}\n", toml_key(key), inline_form.value());
            }
        } else if (table) {
            unknown_sections.emplace(name, value);
        } else if (auto inline_form = toml_inline(value); inline_form.ok()) {
            top += fmt::format("{} = {}\n", toml_key(name), inline_form.value());
        }
    }

    // Top-level keys must stand before the first header to stay top-level.
    std::string out = top;
    if (!top.empty()) out += '\n';
    std::optional<std::string> section;
    for (size_t at = 0; at < text.size();) {
        size_t nl = text.find('\n', at);
        size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
        std::string_view line = text.substr(at, end - at);
        auto trimmed = text::trim(line);
        if (trimmed.starts_with("[") && !trimmed.starts_with("[[")) {
            // A new header ends the previous section, so that section's extras must be written
            // before the header is copied.
            flush_section_extras(out, section, pending);
            section = header_name(trimmed);
        }
        out += line;
        at = end;
    }
    // Without a closing newline the first extra would run on from the last line.
    if (!out.empty() && out.back() != '\n') out += '\n';
    flush_section_extras(out, section, pending);

    if (!unknown_sections.empty()) {
        auto doc = toml_document(unknown_sections);
        if (doc.ok()) {
            if (!out.empty() && !out.ends_with("\n\n")) out += '\n';
            out += doc.value();
        }
    }
    return out;
}

// An address that does not parse gives false here; validate_config reports it under
// host.status_bind.
bool status_port_needs_token(const HostPorts& host) {
    if (host.status_port == 0) return false;
    if (!text::trim(host.status_token).empty()) return false;
    auto addr = web::parse_bind_addr(host.status_bind, host.status_port);
    if (!addr.ok()) return false;
    return !addr->is_loopback();
}

// Sixteen random bytes become 32 lower-case hex digits, high half first: 0xa7 gives "a7".
Result<std::string> make_status_token() {
    unsigned char bytes[16];
    TRY(random_bytes(bytes, sizeof bytes));
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

Status write_config_file(std::string_view raw_path, std::string_view text) {
    std::string path(text::trim(raw_path));
    if (path.empty()) return {};
    // config_to_toml returns an empty text when it fails, so this keeps a failed conversion from
    // replacing a good file.
    if (text.empty()) return fail(fmt::format("{}: the configuration text is empty; nothing was written", path));
    auto slash = path.rfind('/');
    // A slash at position 0, as in "/corvane.toml", leaves no folder to create.
    if (slash != std::string::npos && slash > 0) TRY(create_folders(path.substr(0, slash)));
    return write_file_atomic(path, text, kConfigFileMode);
}

}  // namespace corvane::host
