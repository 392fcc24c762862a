// Registry of document action types: a type name, a decoder that reads the
// payload's JSON text, and an effect that applies the decoded value to the
// application's document (e.g. a view setting stored in the document).
//
// A type name can be registered once: a second registration is refused and
// the first one stays in force, so one module cannot silently take over
// another's type.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "shell/actions.h"
#include "shell/document.h"
#include "shell/expected.h"

namespace shell {

// Error codes of the action framework.
inline constexpr std::string_view kInvalidArgumentsCode = "pexa.invalid_arguments";
inline constexpr std::string_view kInvalidPayloadCode = "pexa.invalid_payload";
inline constexpr std::string_view kUnknownActionTypeCode = "pexa.unknown_action_type";
inline constexpr std::string_view kNotHandledCode = "pexa.not_handled";

// Reads a payload: the value, or a message saying why it does not read.
template <typename T>
using PayloadDecoder = std::function<std::variant<T, std::string>(std::string_view json)>;
// What a decoded payload does to the document.
template <typename T>
using DocumentEffect = std::function<void(Document& document, const T& value)>;

// The type-erased form: decodes `json`; when `document` is given, also applies
// the effect to it. Answers nothing on success, else the decoder's message.
using ErasedActionHandler =
    std::function<std::optional<std::string>(std::string_view json, Document* document)>;

class ActionRegistry {
 public:
  template <typename T>
  Expected<void> register_type(std::string type_name, PayloadDecoder<T> decode,
                               DocumentEffect<T> effect) {
    return register_erased(
        std::move(type_name),
        [decode = std::move(decode), effect = std::move(effect)](
            std::string_view json, Document* document) -> std::optional<std::string> {
          auto decoded = decode(json);
          if (auto* message = std::get_if<std::string>(&decoded)) return std::move(*message);
          if (document != nullptr && effect) effect(*document, std::get<T>(decoded));
          return std::nullopt;
        });
  }
  Expected<void> register_erased(std::string type_name, ErasedActionHandler handler);

  bool contains(std::string_view type_name) const;
  // Registered names in registration order.
  std::vector<std::string> type_names() const;

  // Decodes without touching any document. Errors: kUnknownActionTypeCode for
  // a type nobody registered, kInvalidPayloadCode for a payload that does not
  // decode (the message names the type).
  std::optional<ActionError> validate(std::string_view type_name, std::string_view json) const;
  // Decodes and applies the type's effect to `document`; errors as validate.
  // A payload that does not decode leaves the document untouched.
  std::optional<ActionError> apply(std::string_view type_name, std::string_view json,
                                   Document& document) const;

 private:
  std::optional<ActionError> run(std::string_view type_name, std::string_view json,
                                 Document* document) const;

  std::vector<std::pair<std::string, ErasedActionHandler>> types_;
};

}  // namespace shell
