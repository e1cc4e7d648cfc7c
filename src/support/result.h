// Errors as values. A Result<T> holds either a T or an Error whose text is
// exactly what the hosted page receives when the error reaches it.
#pragma once

#include <cassert>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace zenak {

class Error {
public:
    explicit Error(std::string text) : m_text(std::move(text)) {}

    const std::string& text() const { return m_text; }
    bool operator==(const Error&) const = default;

private:
    std::string m_text;
};

template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : m_storage(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : m_storage(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return m_storage.index() == 0; }
    explicit operator bool() const { return ok(); }

    // REQUIRES: ok()
    T& value() & {
        assert(ok());
        return std::get<0>(m_storage);
    }
    const T& value() const& {
        assert(ok());
        return std::get<0>(m_storage);
    }
    T&& value() && {
        assert(ok());
        return std::get<0>(std::move(m_storage));
    }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    // REQUIRES: !ok()
    const Error& error() const {
        assert(!ok());
        return std::get<1>(m_storage);
    }

    T value_or(T fallback) const& { return ok() ? value() : std::move(fallback); }

private:
    std::variant<T, Error> m_storage;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : m_error(std::move(error)), m_failed(true) {}

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    const Error& error() const {
        assert(m_failed);
        return m_error;
    }

private:
    Error m_error{std::string()};
    bool m_failed = false;
};

inline Result<void> success() { return {}; }

}  // namespace zenak

// Propagates an error from an expression yielding Result<T>; evaluates to the value otherwise.
#define ZENAK_TRY(expr)                                        \
    ({                                                         \
        auto _zenak_result = (expr);                           \
        if (!_zenak_result.ok()) return _zenak_result.error(); \
        std::move(_zenak_result).value();                      \
    })

// Propagates the error of an expression yielding Result<void>.
#define ZENAK_TRY_VOID(expr)                                   \
    do {                                                       \
        auto _zenak_result = (expr);                           \
        if (!_zenak_result.ok()) return _zenak_result.error(); \
    } while (0)
