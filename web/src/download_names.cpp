/*
 * Two independent guards for file names: one rewrites a name for a quoted header value, the other
 * accepts or rejects a name as it is.
 */
#include "corvane/base/text.hpp"
#include "corvane/web/web_server.hpp"

namespace corvane::web {

std::string sanitize_download_name(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    size_t i = 0;
    while (i < name.size()) {
        const char32_t c = text::next_utf8(name, i);
        // One underscore per decoded character, not per byte: a two-byte "é" becomes a single "_".
        if (c <= 32 || c > 126 || c == '"' || c == '\\') out += '_';
        else out += static_cast<char>(c);
    }
    return out;
}

bool is_safe_file_name(std::string_view name) {
    // Refuses ".." anywhere, so "a..b" fails as well.
    if (name.empty() || name.find("..") != std::string_view::npos) return false;
    for (unsigned char c : name)
        if (c < 32 || c == 127 || c == '/' || c == '\\') return false;
    return true;
}

}  // namespace corvane::web
