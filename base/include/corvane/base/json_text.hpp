// The compact text of a JSON value (nlohmann::json or ordered_json), as every
// message, body and file of the program writes it. Strings may hold bytes that
// are not UTF-8 (a device's name, a peer's text): they come out as U+FFFD
// rather than failing the whole message.
#pragma once

#include <string>

namespace corvane {

template <class Json>
std::string json_text(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace corvane
