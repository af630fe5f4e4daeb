// Result<T, E>: the value of a fallible call, or its error. Errors never travel as exceptions
// between layers; a call returns one of these and the caller propagates it with TAVIK_TRY.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <type_traits>
#include <utility>
#include <optional>
#include <variant>

namespace tavik::base {

// Wraps an error so that Result<T, E> can be built from it even when T and E are the same type.
template <class E>
struct Failure {
    E error;
};

template <class E>
Failure<std::decay_t<E>> failure(E&& error) {
    return Failure<std::decay_t<E>>{std::forward<E>(error)};
}

[[noreturn]] inline void result_misuse(const char* what) {
    std::fprintf(stderr, "fatal: %s\n", what);
    std::abort();
}

template <class T, class E>
class [[nodiscard]] Result {
public:
    using value_type = T;
    using error_type = E;

    template <class U = T>
        requires std::is_constructible_v<T, U&&> && (!std::is_same_v<std::decay_t<U>, Result>)
    Result(U&& value) : state_(std::in_place_index<0>, std::forward<U>(value)) {}

    template <class E2>
        requires std::is_constructible_v<E, E2&&>
    Result(Failure<E2>&& f) : state_(std::in_place_index<1>, std::move(f.error)) {}

    template <class E2>
        requires std::is_constructible_v<E, const E2&>
    Result(const Failure<E2>& f) : state_(std::in_place_index<1>, f.error) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { check_value(); return std::get<0>(state_); }
    const T& value() const& { check_value(); return std::get<0>(state_); }
    T&& value() && { check_value(); return std::get<0>(std::move(state_)); }

    E& error() & { check_error(); return std::get<1>(state_); }
    const E& error() const& { check_error(); return std::get<1>(state_); }
    E&& error() && { check_error(); return std::get<1>(std::move(state_)); }

    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    template <class U>
    T value_or(U&& fallback) const& { return ok() ? std::get<0>(state_) : static_cast<T>(std::forward<U>(fallback)); }

    bool operator==(const Result&) const = default;

private:
    void check_value() const { if (!ok()) result_misuse("Result::value() on an error"); }
    void check_error() const { if (ok()) result_misuse("Result::error() on a value"); }
    std::variant<T, E> state_;
};

// Result of a call that yields nothing but may fail.
template <class E>
class [[nodiscard]] Result<void, E> {
public:
    using value_type = void;
    using error_type = E;

    Result() = default;

    template <class E2>
        requires std::is_constructible_v<E, E2&&>
    Result(Failure<E2>&& f) : error_(std::in_place, std::move(f.error)) {}

    template <class E2>
        requires std::is_constructible_v<E, const E2&>
    Result(const Failure<E2>& f) : error_(std::in_place, f.error) {}

    bool ok() const { return !error_.has_value(); }
    explicit operator bool() const { return ok(); }
    void value() const { if (!ok()) result_misuse("Result::value() on an error"); }

    E& error() & { if (ok()) result_misuse("Result::error() on a value"); return *error_; }
    const E& error() const& { if (ok()) result_misuse("Result::error() on a value"); return *error_; }
    E&& error() && { if (ok()) result_misuse("Result::error() on a value"); return std::move(*error_); }

    bool operator==(const Result&) const = default;

private:
    std::optional<E> error_;
};

}  // namespace tavik::base


// Evaluates a Result; on error returns the error from the enclosing function, otherwise
// yields the value. The error converts to the enclosing function's error type.
#define TAVIK_TRY(expr)                                                        \
    ({                                                                         \
        auto&& tavik_try_result_ = (expr);                                     \
        if (!tavik_try_result_.ok())                                           \
            return ::tavik::base::failure(std::move(tavik_try_result_).error()); \
        std::move(tavik_try_result_).value();                                  \
    })
