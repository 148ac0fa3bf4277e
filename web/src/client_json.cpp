/*
 * Parses JSON from outside with a bound on nesting, in two forms: one reports failure as a
 * discarded value, the other as an error text. Both use a parser callback that notes the excess
 * depth in a flag.
 */
#include "corvane/web/client_json.hpp"

#include "corvane/web/utf8_lossy.hpp"

namespace corvane::web {

nlohmann::json parse_client_json(std::string_view text) {
    bool too_deep = false;
    const nlohmann::json::parser_callback_t bound = [&too_deep](int depth, nlohmann::json::parse_event_t,
                                                                nlohmann::json&) {
        if (depth > kMaxClientJsonDepth) too_deep = true;
        return !too_deep;  // nothing of an over-deep text is kept
    };
    nlohmann::json value = nlohmann::json::parse(text, bound, /*allow_exceptions=*/false);
    // When the callback rejects the root, the parser may return null, which would look like a
    // valid "null" text.
    if (too_deep) return nlohmann::json(nlohmann::json::value_t::discarded);
    return value;
}

Result<nlohmann::json> parse_bounded_json(std::string_view text) {
    bool too_deep = false;
    const nlohmann::json::parser_callback_t bound = [&too_deep](int depth, nlohmann::json::parse_event_t,
                                                                nlohmann::json&) {
        if (depth > kMaxClientJsonDepth) too_deep = true;
        return !too_deep;
    };
    try {
        nlohmann::json value = nlohmann::json::parse(text, bound);
        if (too_deep) return fail(std::string(kJsonTooDeep));
        return value;
    } catch (const nlohmann::json::exception& e) {
        // Depth is reported first, even if a syntax error follows later in the same text.
        if (too_deep) return fail(std::string(kJsonTooDeep));
        // The parser's message can quote raw input bytes, which need not be valid UTF-8.
        return fail(utf8_lossy(e.what()));
    }
}

}  // namespace corvane::web
