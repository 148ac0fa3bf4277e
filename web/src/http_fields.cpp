// What requests and responses share: a header line and a header look-up.
#include "corvane/base/text.hpp"
#include "corvane/web/http_message.hpp"

namespace corvane::web {

std::optional<std::pair<std::string, std::string>> parse_header_field(std::string_view line) {
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    return std::pair{text::ascii_lower(text::trim(line.substr(0, colon))),
                     std::string(text::trim(line.substr(colon + 1)))};
}

std::optional<std::string_view> header_value(const Pairs& headers, std::string_view lower_name) {
    for (const auto& [k, v] : headers)
        if (k == lower_name) return std::string_view(v);
    return std::nullopt;
}

}  // namespace corvane::web
