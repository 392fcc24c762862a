// Failures as values inside the shell layer: a value or a displayable message.
#pragma once

#include <cassert>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace shell {

// A failure with a message fit to show to the user.
struct Failure {
  std::string message;
  const std::string& text() const { return message; }
};

template <typename T>
class [[nodiscard]] Expected {
 public:
  Expected(T value) : v_(std::in_place_index<0>, std::move(value)) {}            // NOLINT
  Expected(Failure failure) : v_(std::in_place_index<1>, std::move(failure)) {}  // NOLINT

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    assert(ok());
    return std::get<0>(v_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(v_);
  }
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(v_));
  }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Failure& error() const& {
    assert(!ok());
    return std::get<1>(v_);
  }

 private:
  std::variant<T, Failure> v_;
};

template <>
class [[nodiscard]] Expected<void> {
 public:
  Expected() = default;
  Expected(Failure failure) : f_(std::move(failure)) {}  // NOLINT

  bool ok() const { return !f_.has_value(); }
  explicit operator bool() const { return ok(); }
  const Failure& error() const& {
    assert(!ok());
    return *f_;
  }

 private:
  std::optional<Failure> f_;
};

}  // namespace shell
