/*
 * Turns errno values into the error objects that callers get back: a kind to branch on, a text and
 * the raw number. ENOENT, for instance, gives the NotFound kind and, in an English locale, "No
 * such file or directory (os error 2)".
 */
#include "corvane/io_error.hpp"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace corvane {

std::string os_error_text(int code) {
    char buf[256];
    // GNU strerror_r: answers a pointer that may or may not be buf.
    const char* msg = strerror_r(code, buf, sizeof buf);
    std::string text = msg ? msg : "Unknown error";
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\r' || text.back() == '\t'))
        text.pop_back();
    return text;
}

// EACCES and EPERM share one kind; a code without a case here becomes Other, and its number still
// stands in the text.
IoKind io_kind_of_errno(int code) {
    switch (code) {
        case ECONNREFUSED: return IoKind::ConnectionRefused;
        case ECONNRESET: return IoKind::ConnectionReset;
        case ECONNABORTED: return IoKind::ConnectionAborted;
        case EPIPE: return IoKind::BrokenPipe;
        case ETIMEDOUT: return IoKind::TimedOut;
        case EAGAIN: return IoKind::WouldBlock;
        case EINVAL: return IoKind::InvalidInput;
        case ENOENT: return IoKind::NotFound;
        case EADDRINUSE: return IoKind::AddrInUse;
        case EADDRNOTAVAIL: return IoKind::AddrNotAvailable;
        case EACCES:
        case EPERM: return IoKind::PermissionDenied;
        default: return IoKind::Other;
    }
}

IoError os_error(int code) {
    return IoError(io_kind_of_errno(code), fmt::format("{} (os error {})", os_error_text(code), code), code);
}

// Must come straight after the failed call, since a later close or unlink may overwrite errno.
IoError last_os_error() { return os_error(errno); }

}  // namespace corvane
