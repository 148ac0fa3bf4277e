// JSON that a client sends (a /ws text, an /api/ body), parsed with a bound on
// its nesting. The parser itself does not recurse, but copying or writing a
// value does: a reply that carries a request's id back, or an API that answers
// its arguments, would run out of stack on a value nested a hundred thousand
// levels deep, which fits easily in one message.
#pragma once

#include <nlohmann/json.hpp>

#include <string_view>

#include "corvane/base/result.hpp"

namespace corvane::web {

// Deeper than any request of ours, shallow enough to copy on any thread's stack.
inline constexpr int kMaxClientJsonDepth = 512;

// The value, or a discarded value when the text is not JSON or nests deeper
// than kMaxClientJsonDepth.
nlohmann::json parse_client_json(std::string_view text);

// The refusal of a text that nests deeper than kMaxClientJsonDepth.
inline constexpr std::string_view kJsonTooDeep = "nested deeper than 512 levels";

// As parse_client_json, with the reason of a refusal: kJsonTooDeep, or the
// parser's own message (any byte in it that is not UTF-8 as U+FFFD, so the
// message itself can always be written as JSON).
Result<nlohmann::json> parse_bounded_json(std::string_view text);

}  // namespace corvane::web
