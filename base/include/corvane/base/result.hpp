// Errors as values: every operation that can fail answers a Result<T>, holding
// either its value or the operator's one-sentence error text (lower case first,
// details joined by ": ").
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace corvane {

// The failing side of a Result: one sentence for the operator.
struct Error {
    std::string text;
};

inline Error fail(std::string text) { return Error{std::move(text)}; }

// E is Error or a type derived from it that carries more (IoError's kind);
// every Result converts into a plain one by keeping the text.
template <class T, class E = Error>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(E error) : v_(std::in_place_index<1>, std::move(error)) {}
    Result(Error error) requires(!std::is_same_v<E, Error>) : v_(std::in_place_index<1>, E(std::move(error))) {}
    // An error of another kind that E is made from keeps what it carries
    // (an IoError's kind in a WsConnectError), rather than passing as plain text.
    template <class F>
    requires(!std::is_same_v<E, Error> && std::is_base_of_v<Error, F> && !std::is_same_v<F, E> &&
             !std::is_same_v<F, Error> && std::is_constructible_v<E, F&&>) Result(F error)
        : v_(std::in_place_index<1>, E(std::move(error))) {}
    template <class U>
    requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::decay_t<U>, T> &&
             !std::is_base_of_v<Error, std::decay_t<U>> && !std::is_same_v<std::decay_t<U>, Result>) Result(U&& value)
        : v_(std::in_place_index<0>, T(std::forward<U>(value))) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const std::string& error() const { return failure().text; }
    const E& failure() const { return std::get<1>(v_); }
    E take_error() && { return std::get<1>(std::move(v_)); }
    // The kind of failure, for errors that carry one.
    auto kind() const requires requires(const E& e) { e.kind; }
    { return failure().kind; }

    T value_or(T other) const& { return ok() ? value() : std::move(other); }

    // The outcome without the value, for TRY on a cached Result whose value is
    // used in place rather than copied: `TRY(cell.status()); return span(cell.value());`.
    Result<void, E> status() const {
        if (ok()) return {};
        return failure();
    }

    // The same outcome as a plain Result (what the error carried beyond its text is dropped).
    Result<T> to_result() && {
        if (ok()) return std::move(*this).value();
        return Error{std::move(std::get<1>(v_).text)};
    }

private:
    std::variant<T, E> v_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
public:
    Result() = default;
    Result(E error) : err_(std::move(error)) {}
    Result(Error error) requires(!std::is_same_v<E, Error>) : err_(E(std::move(error))) {}
    template <class F>
    requires(!std::is_same_v<E, Error> && std::is_base_of_v<Error, F> && !std::is_same_v<F, E> &&
             !std::is_same_v<F, Error> && std::is_constructible_v<E, F&&>) Result(F error)
        : err_(E(std::move(error))) {}

    bool ok() const { return !err_.has_value(); }
    explicit operator bool() const { return ok(); }
    void value() const {}
    const std::string& error() const { return err_->text; }
    const E& failure() const { return *err_; }
    E take_error() && { return std::move(*err_); }
    auto kind() const requires requires(const E& e) { e.kind; }
    { return err_->kind; }

    Result<void> to_result() && {
        if (ok()) return {};
        return Error{std::move(err_->text)};
    }

private:
    std::optional<E> err_;
};

using Status = Result<void>;

// Prefixes an error with what was being done: "saving the configuration: " + text.
// A text that already begins with the same words is left as it is: a time-out
// names its peer ("127.0.0.1:4532: no answer within 2 s"), and a caller that
// puts the address in front would otherwise say it twice.
inline Error context(std::string_view what, const Error& e) {
    if (e.text.size() > what.size() + 1 && e.text.starts_with(what) && e.text.compare(what.size(), 2, ": ") == 0)
        return e;
    return Error{std::string(what) + ": " + e.text};
}
template <class T>
Result<T> with_context(std::string_view what, Result<T> r) {
    if (r.ok()) return r;
    return context(what, std::move(r).take_error());
}

}  // namespace corvane

namespace corvane::detail {
// What TRY hands on: a Result it may consume gives up its error and value; a
// const one (a member, a cached look-up) is copied, so TRY works on both.
template <class R>
decltype(auto) try_error(R&& r) {
    if constexpr (std::is_const_v<std::remove_reference_t<R>> || std::is_lvalue_reference_v<R>) return r.failure();
    else return std::forward<R>(r).take_error();
}
template <class R>
decltype(auto) try_value(R&& r) {
    if constexpr (std::is_const_v<std::remove_reference_t<R>>)
        return std::remove_cvref_t<decltype(r.value())>(r.value());
    // A Result named in TRY gives up its value too: TRY(r) leaves r spent.
    else return std::move(r).value();  // NOLINT(bugprone-move-forwarding-reference)
}
}  // namespace corvane::detail

// TRY(expr): the value of a Result, or return its error from the enclosing
// function (which must itself return a Result). On a const Result the value
// and the error are copied.
#define TRY(expr)                                                                                      \
    ({                                                                                                 \
        auto&& _try_r = (expr);                                                                        \
        if (!_try_r.ok()) return ::corvane::detail::try_error(std::forward<decltype(_try_r)>(_try_r)); \
        ::corvane::detail::try_value(std::forward<decltype(_try_r)>(_try_r));                          \
    })

// TRY_CTX(what, expr): as TRY, with "what: " put before the error.
#define TRY_CTX(what, expr)                                                                                          \
    ({                                                                                                               \
        auto&& _try_r = (expr);                                                                                      \
        if (!_try_r.ok())                                                                                            \
            return ::corvane::context((what), ::corvane::detail::try_error(std::forward<decltype(_try_r)>(_try_r))); \
        ::corvane::detail::try_value(std::forward<decltype(_try_r)>(_try_r));                                        \
    })
