#pragma once
// Errors as values for I/O, platform and network failures.

#include <string>
#include <utility>
#include <variant>

namespace zelk::core {

// What a caller may act on besides telling the user; almost every failure is Other.
enum class ErrorKind { Other, AddressInUse };

struct Error {
    std::string message; // says what failed and with what input
    ErrorKind kind = ErrorKind::Other;
};

// A Result that nobody looks at is a failure nobody hears of: discarding one is a compiler
// warning, so a deliberate discard says so with a (void) cast.
template <typename T> class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::move(value)) {}
    Result(Error error) : state_(std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    const Error& error() const { return std::get<1>(state_); }

private:
    std::variant<T, Error> state_;
};

template <> class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : error_(std::move(error)), ok_(false) {}
    bool ok() const { return ok_; }
    explicit operator bool() const { return ok_; }
    const Error& error() const { return error_; }

private:
    Error error_;
    bool ok_ = true;
};

} // namespace zelk::core
