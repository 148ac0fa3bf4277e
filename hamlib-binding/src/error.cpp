#include "corvane/hamlib_binding/error.hpp"

#include <fmt/format.h>

#include <mutex>

#include <hamlib/rig.h>

#include "corvane/hamlib_binding/cstr.hpp"

namespace corvane::hamlib_binding {

HamlibError HamlibError::status(std::string op, std::string text, std::int32_t code) {
    HamlibError e;
    e.is_status_ = true;
    e.op_ = std::move(op);
    e.text_ = std::move(text);
    e.code_ = code;
    return e;
}

HamlibError HamlibError::message(std::string text) {
    HamlibError e;
    e.text_ = std::move(text);
    return e;
}

std::string HamlibError::display() const {
    if (!is_status_) return text_;
    return fmt::format("{}: {} ({})", op_, text_, code_);
}

std::string hamlib_error_text(int status) {
    // rigerror2 gives the one-line text (rigerror in 4.5.4 answers Hamlib's
    // whole saved debug trail). It writes into one static buffer, so the call
    // and the copy go together under a lock of their own: check_status also
    // runs while the Hamlib lock is held, and that lock is not re-entrant.
    static std::mutex buffer_mutex;
    std::lock_guard lock(buffer_mutex);
    return cstr_to_string(rigerror2(status));
}

Status check_status(int status, std::string_view op) {
    if (status >= 0) return {};
    return HamlibError::status(std::string(op), hamlib_error_text(status), status).to_error();
}

}  // namespace corvane::hamlib_binding
