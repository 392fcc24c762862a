/*
 * Keeps named action handlers in registration order and runs them on JSON payloads, either only to
 * check a payload or to change a document. Both validate and apply go through run, which finds the
 * handler by linear search and hands it a copy of the document, so the caller's document changes
 * only when the handler reports no message.
 */
#include "shell/action_registry.h"

namespace shell {

Expected<void> ActionRegistry::register_erased(std::string type_name, ErasedActionHandler handler) {
  // Registration fails for an empty name, an empty handler or a name already present; names are
  // compared exactly, case included.
  if (type_name.empty()) return Failure{"an action type needs a name"};
  if (!handler) return Failure{"action type \"" + type_name + "\" has no handler"};
  if (contains(type_name)) {
    return Failure{"action type \"" + type_name + "\" is already registered"};
  }
  types_.emplace_back(std::move(type_name), std::move(handler));
  return {};
}

bool ActionRegistry::contains(std::string_view type_name) const {
  for (const auto& [name, handler] : types_) {
    if (name == type_name) return true;
  }
  return false;
}

std::vector<std::string> ActionRegistry::type_names() const {
  std::vector<std::string> names;
  for (const auto& [name, handler] : types_) names.push_back(name);
  return names;
}

// With a null document the handler also gets null and can only check the payload; a message
// returned by the handler means failure.
std::optional<ActionError> ActionRegistry::run(std::string_view type_name, std::string_view json,
                                               Document* document) const {
  for (const auto& [name, handler] : types_) {
    if (name != type_name) continue;
    // Decode and apply on a copy, so a handler that fails half-way leaves the
    // document as it was.
    std::optional<Document> scratch;
    if (document != nullptr) scratch.emplace(*document);
    auto message = handler(json, scratch ? &*scratch : nullptr);
    if (message) {
      return ActionError{std::string(kInvalidPayloadCode),
                         "invalid payload for action type \"" + name + "\": " + *message};
    }
    if (document != nullptr) *document = std::move(*scratch);
    return std::nullopt;
  }
  // A name that matched no entry ends here with the unknown-type code.
  return ActionError{std::string(kUnknownActionTypeCode),
                     "action type \"" + std::string(type_name) + "\" is not registered"};
}

std::optional<ActionError> ActionRegistry::validate(std::string_view type_name,
                                                    std::string_view json) const {
  return run(type_name, json, nullptr);
}

std::optional<ActionError> ActionRegistry::apply(std::string_view type_name, std::string_view json,
                                                 Document& document) const {
  return run(type_name, json, &document);
}

}  // namespace shell
