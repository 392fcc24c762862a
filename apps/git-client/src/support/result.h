// Result<T>: a value or an Error. Result<void>: success or an Error.
#pragma once

#include <cassert>
#include <optional>
#include <utility>
#include <variant>

#include "support/error.h"

namespace gitclient {

// Holds either a T (index 0) or an Error (index 1). The implicit constructors let a function
// return either one directly, and [[nodiscard]] warns when a result is ignored.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}      // NOLINT
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // The accessors only assert the alternative; without assertions, std::get throws
  // std::bad_variant_access when the wrong one is asked for.
  T& value() & {
    assert(ok());
    return std::get<0>(v_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(v_);
  }
  // On an rvalue Result the value is moved out, leaving the Result holding a moved-from T.
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(v_));
  }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const& {
    assert(!ok());
    return std::get<1>(v_);
  }
  Error&& error() && {
    assert(!ok());
    return std::get<1>(std::move(v_));
  }

  // Wraps the error (if any) in a context message.
  Result context(std::string message) && {
    // On success the Result passes through unchanged. On failure the message becomes the outer
    // error, and the cause's code and class are kept.
    if (ok()) return std::move(*this);
    return Result(std::move(*this).error().context(std::move(message)));
  }

 private:
  // The alternative index alone decides ok(): index 0 is success.
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  // A default-constructed Result<void> is success, because it holds no Error.
  Result() = default;
  Result(Error error) : e_(std::move(error)) {}  // NOLINT

  bool ok() const { return !e_.has_value(); }
  explicit operator bool() const { return ok(); }
  const Error& error() const& {
    assert(!ok());
    return *e_;
  }
  Error&& error() && {
    assert(!ok());
    return std::move(*e_);
  }

  Result context(std::string message) && {
    // Success has no state to move, so a copy of *this is returned.
    if (ok()) return *this;
    return Result(std::move(*e_).context(std::move(message)));
  }

 private:
  std::optional<Error> e_;
};

using Status = Result<void>;

}  // namespace gitclient

// Propagates the error of a Result-returning expression; `expr` is evaluated once.
#define GC_TRY(expr)                                                    \
  do {                                                                  \
    auto gc_try_result_ = (expr);                                       \
    if (!gc_try_result_.ok()) return std::move(gc_try_result_).error(); \
  } while (0)
