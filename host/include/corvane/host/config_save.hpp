// Saving the configuration: the generated text of every key, with the keys
// this version does not know put back where TOML gives them the same meaning,
// and the status token made when the status port is open to other machines.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "corvane/base/result.hpp"
#include "corvane/host/config.hpp"
#include "corvane/host/config_value.hpp"

namespace corvane::host {

// Config::write_toml, or an empty text when it fails. An empty text is never a
// configuration: callers that write or answer it use config_toml_text.
std::string config_to_toml(const Config& config);

// Config::write_toml with a failure that names the key and its value.
Result<std::string> config_toml_text(const Config& config);

// The generated text with `extra` put in: unknown top-level keys first,
// unknown keys of a section after its last key, unknown sections at the end.
std::string add_extra_keys_to_toml(std::string_view text, const ConfigTable& extra);

// Writes and forgets the pending lines of `section` (when there is one).
void flush_section_extras(std::string& out, const std::optional<std::string>& section,
                          std::map<std::string, std::string>& pending);

// The status port is on, the token blank, and the bind address resolves to
// an address other than loopback.
bool status_port_needs_token(const HostPorts& host);

// 32 lower-case hexadecimal digits of 16 bytes from the system's random source.
Result<std::string> make_status_token();

// The configuration file's mode: it holds the status token.
inline constexpr unsigned kConfigFileMode = 0600;

// Writes configuration text to `path` (trimmed): its folder created when
// missing, the file replaced atomically with mode 0600, so a failed write
// leaves the old file whole. An empty text is refused, never written.
Status write_config_file(std::string_view path, std::string_view text);

}  // namespace corvane::host
