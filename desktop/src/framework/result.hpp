#pragma once
// Results instead of exceptions: every fallible operation returns a value or one plain error text,
// which is exactly what the bridge hands back to the page.

#include <string>
#include <utility>
#include <variant>

namespace mivo {

/// A failure described by one plain text.
struct Error {
  std::string message;
};

/// Builds an Error from a message.
inline Error fail(std::string message) {
  return Error{std::move(message)};
}

/// A value of type T or an Error.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value)
      : m_v(std::in_place_index<0>, std::move(value)) {}  // NOLINT(google-explicit-constructor)
  Result(Error error)
      : m_v(std::in_place_index<1>, std::move(error)) {}  // NOLINT(google-explicit-constructor)

  bool ok() const { return m_v.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(m_v); }
  const T& value() const& { return std::get<0>(m_v); }
  T&& value() && { return std::get<0>(std::move(m_v)); }
  const std::string& error() const { return std::get<1>(m_v).message; }
  T value_or(T fallback) const { return ok() ? std::get<0>(m_v) : std::move(fallback); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

 private:
  std::variant<T, Error> m_v;
};

/// Success without a value, or an Error.
class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(Error error)
      : m_error(std::move(error.message)), m_failed(true) {}  // NOLINT(google-explicit-constructor)
  static Status success() { return {}; }

  bool ok() const { return !m_failed; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return m_error; }

 private:
  std::string m_error;
  bool m_failed = false;
};

}  // namespace mivo
