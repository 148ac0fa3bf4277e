/*
 * Finds the configuration file's path from the environment: an absolute XDG_CONFIG_HOME first,
 * then a non-empty HOME, otherwise nothing.
 */
#include <cstdlib>

#include "corvane/host/config.hpp"

namespace corvane::host {

std::optional<std::string> config_file_path() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') return std::string(xdg) + "/corvane/corvane.toml";
    const char* home = std::getenv("HOME");
    if (home && home[0] != '\0') return std::string(home) + "/.config/corvane/corvane.toml";
    return std::nullopt;
}

}  // namespace corvane::host
