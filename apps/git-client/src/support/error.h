// Failures as values: a message, optionally wrapping a cause.
#pragma once

#include <memory>
#include <string>
#include <utility>

namespace gitclient {

class Error {
 public:
  Error() = default;
  explicit Error(std::string message, int code = -1, int klass = 0)
      : message_(std::move(message)), code_(code), klass_(klass) {}

  // An error whose outermost message is `message`, caused by `cause`.
  // The code and class of the cause are kept so callers can still tell
  // e.g. an authentication failure from other failures.
  static Error wrap(std::string message, Error cause) {
    Error e(std::move(message), cause.code_, cause.klass_);
    e.cause_ = std::make_shared<const Error>(std::move(cause));
    return e;
  }

  // Wraps this error in a context message.
  Error context(std::string message) const& { return wrap(std::move(message), *this); }
  Error context(std::string message) && { return wrap(std::move(message), std::move(*this)); }

  // The outermost message: what a local operation shows.
  const std::string& text() const { return message_; }
  // Every message, outermost first, joined by ": ".
  std::string chain() const {
    std::string out = message_;
    for (const Error* c = cause_.get(); c != nullptr; c = c->cause_.get()) {
      out += ": ";
      out += c->message_;
    }
    return out;
  }
  const Error* cause() const { return cause_.get(); }
  // A numeric code (for libgit2 errors the GIT_E* value; -1 when generic).
  int code() const { return code_; }
  // An error class (for libgit2 errors the GIT_ERROR_* value; 0 when none).
  int klass() const { return klass_; }

 private:
  std::string message_;
  std::shared_ptr<const Error> cause_;
  int code_ = -1;
  int klass_ = 0;
};

}  // namespace gitclient
