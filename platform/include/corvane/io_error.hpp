// I/O failures that carry a kind beside their text, so that callers can tell a
// refused connection or a time-out from a protocol error without parsing the
// sentence. The text of an operating-system failure is the Linux form
// "Connection refused (os error 111)".
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "corvane/result.hpp"

namespace corvane {

enum class IoKind {
    Other,
    ConnectionRefused,
    ConnectionReset,
    ConnectionAborted,
    BrokenPipe,
    TimedOut,
    WouldBlock,  // also what a socket receive or send time-out gives (EAGAIN)
    InvalidData,
    InvalidInput,
    NotFound,
    WriteZero,
    UnexpectedEof,
    AddrInUse,
    AddrNotAvailable,
    PermissionDenied,
};

// An Error with a kind: it passes through TRY into any plain Result as its text.
struct IoError : Error {
    IoKind kind = IoKind::Other;
    int os_code = 0;  // 0 when the failure did not come from the system

    IoError() = default;
    IoError(IoKind k, std::string t, int code = 0) : Error{std::move(t)}, kind(k), os_code(code) {}
};

// The failure of a system call: kind from the code, text "strerror (os error N)".
IoError os_error(int code);
// The failure of the last system call (errno).
IoError last_os_error();
inline IoError io_error(IoKind kind, std::string text) { return IoError(kind, std::move(text)); }

// The system's message for an error code, trailing white space removed.
std::string os_error_text(int code);
IoKind io_kind_of_errno(int code);

template <class T>
class [[nodiscard]] IoResult {
public:
    IoResult(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    IoResult(IoError error) : v_(std::in_place_index<1>, std::move(error)) {}
    IoResult(Error error) : v_(std::in_place_index<1>, IoError(IoKind::Other, std::move(error.text))) {}
    template <class U>
        requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::decay_t<U>, T> &&
                 !std::is_same_v<std::decay_t<U>, IoError> && !std::is_same_v<std::decay_t<U>, Error> &&
                 !std::is_same_v<std::decay_t<U>, IoResult>)
    IoResult(U&& value) : v_(std::in_place_index<0>, T(std::forward<U>(value))) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const IoError& io_error() const { return std::get<1>(v_); }
    const std::string& error() const { return io_error().text; }
    IoKind kind() const { return io_error().kind; }
    IoError take_error() && { return std::get<1>(std::move(v_)); }

    // The plain Result of the same outcome (the kind is dropped).
    Result<T> to_result() && {
        if (ok()) return std::move(*this).value();
        return Error{std::move(std::get<1>(v_).text)};
    }

private:
    std::variant<T, IoError> v_;
};

template <>
class [[nodiscard]] IoResult<void> {
public:
    IoResult() = default;
    IoResult(IoError error) : err_(std::move(error)), failed_(true) {}
    IoResult(Error error) : err_(IoKind::Other, std::move(error.text)), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    void value() const {}
    const IoError& io_error() const { return err_; }
    const std::string& error() const { return err_.text; }
    IoKind kind() const { return err_.kind; }
    IoError take_error() && { return std::move(err_); }
    Status to_result() && {
        if (ok()) return {};
        return Error{std::move(err_.text)};
    }

private:
    IoError err_;
    bool failed_ = false;
};

using IoStatus = IoResult<void>;

}  // namespace corvane
