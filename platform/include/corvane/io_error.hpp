// I/O failures that carry a kind beside their text, so that callers can tell a
// refused connection or a time-out from a protocol error without parsing the
// sentence. The text of an operating-system failure is the Linux form
// "Connection refused (os error 111)".
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "corvane/base/result.hpp"

namespace corvane {

enum class IoKind {
    Other,
    ConnectionRefused,
    ConnectionReset,
    ConnectionAborted,
    BrokenPipe,
    TimedOut,
    WouldBlock,  // also a socket read or write that ended on its time-out (EAGAIN), told as such
    InvalidData,
    InvalidInput,
    NotFound,
    WriteZero,
    UnexpectedEof,
    AddrInUse,
    AddrNotAvailable,
    PermissionDenied,
    Unsupported,  // the platform lacks the facility (no USB access here)
    // The request went out but its answer never came: it may have taken
    // effect (a key that may have keyed the transmitter).
    Unanswered,
};

// An Error with a kind: it passes through TRY into any plain Result as its text.
struct IoError : Error {
    IoKind kind = IoKind::Other;
    int os_code = 0;  // 0 when the failure did not come from the system

    IoError() = default;
    IoError(IoKind k, std::string t, int code = 0) : Error{std::move(t)}, kind(k), os_code(code) {}
    // A plain error met on an I/O path: its text, of no particular kind.
    IoError(Error e) : Error(std::move(e)) {}
};

// The failure of a system call: kind from the code, text "strerror (os error N)".
IoError os_error(int code);
// The failure of the last system call (errno).
IoError last_os_error();
inline IoError io_error(IoKind kind, std::string text) { return IoError(kind, std::move(text)); }

// The system's message for an error code, trailing white space removed.
std::string os_error_text(int code);
IoKind io_kind_of_errno(int code);

// An outcome whose failure tells its kind (`r.kind()`).
template <class T>
using IoResult = Result<T, IoError>;

using IoStatus = IoResult<void>;

}  // namespace corvane
