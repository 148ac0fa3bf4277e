// The binding's one error type and the status check every Hamlib call goes
// through.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "corvane/base/result.hpp"

namespace corvane::hamlib_binding {

class HamlibError {
public:
    // A Hamlib call that answered a negative status.
    static HamlibError status(std::string op, std::string text, std::int32_t code);
    // A failure the binding words itself.
    static HamlibError message(std::string text);

    // "{op}: {text} ({code})" for a status, the text itself for a message.
    std::string display() const;
    Error to_error() const { return Error{display()}; }

private:
    HamlibError() = default;
    bool is_status_ = false;
    std::string op_;
    std::string text_;
    std::int32_t code_ = 0;
};

// Hamlib's one-line text for a status ("Communication timed out" for -5),
// without the line feed Hamlib ends it with.
std::string hamlib_error_text(int status);

// A status of 0 or more is success; a negative one fails with the operation,
// Hamlib's text and the status: "get frequency: Communication timed out (-5)".
Status check_status(int status, std::string_view op);

}  // namespace corvane::hamlib_binding
