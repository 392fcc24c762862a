// Failures as values: a message, optionally wrapping a cause.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace gitclient {

class Error {
 public:
  Error() = default;
  explicit Error(std::string message, int code = -1, int klass = 0)
      : message_(std::move(message)), code_(code), klass_(klass) {}

  // An error whose message is `plain` followed by `diagnostic`, a suffix for
  // logs and scripts (libgit2's class and code) that the window leaves out.
  static Error with_diagnostic(std::string plain, const std::string& diagnostic, int code,
                               int klass) {
    Error e(plain + diagnostic, code, klass);
    e.plain_length_ = plain.size();
    return e;
  }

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
  // The outermost message and the innermost cause, without diagnostic
  // suffixes: what the window's status line shows ("create branch x: a
  // branch named 'x' already exists").
  std::string reason() const {
    const Error* inner = this;
    while (inner->cause_ != nullptr) inner = inner->cause_.get();
    if (inner == this) return plain();
    return plain() + ": " + inner->plain();
  }
  // The message without its diagnostic suffix.
  std::string plain() const {
    return plain_length_ < message_.size() ? message_.substr(0, plain_length_) : message_;
  }
  const Error* cause() const { return cause_.get(); }

  // The message in the user's language: the key of a message and the values
  // of its placeholders, for the layer that holds the message catalogue to
  // write. The message above stays as it is for logs and scripts.
  struct Words {
    std::string key;
    std::vector<std::pair<std::string, std::string>> args;
    // A list the message holds as "{parts}": each part in the user's
    // language, joined by ", ".
    std::vector<Words> parts{};
    // Messages written right after this one (" (redirected to URL)").
    std::vector<Words> notes{};
    // Text written after all of it as it is: the server's own lines.
    std::string tail{};
  };
  Error with_words(std::string key, std::vector<std::pair<std::string, std::string>> args = {}) && {
    words_ = std::make_shared<const Words>(Words{std::move(key), std::move(args)});
    return std::move(*this);
  }
  Error with_words(Words words) && {
    words_ = std::make_shared<const Words>(std::move(words));
    return std::move(*this);
  }
  const Words* words() const { return words_.get(); }
  // A numeric code (for libgit2 errors the GIT_E* value; -1 when generic).
  int code() const { return code_; }
  // An error class (for libgit2 errors the GIT_ERROR_* value; 0 when none).
  int klass() const { return klass_; }

 private:
  std::string message_;
  std::shared_ptr<const Error> cause_;
  std::shared_ptr<const Words> words_;
  int code_ = -1;
  int klass_ = 0;
  std::size_t plain_length_ = std::string::npos;
};

}  // namespace gitclient
