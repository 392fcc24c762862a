/*
 * Keeps a bounded history of user actions, applying those of a registered type to the document
 * before they are recorded.
 */
#include "shell/action_history.h"

namespace shell {

void ActionHistory::push(RecordedAction action) {
  while (entries_.size() >= capacity_) entries_.pop_front();
  entries_.push_back(std::move(action));
}

std::optional<ActionError> record_user_action(ActionHistory& history,
                                              const ActionRegistry& registry, Document& document,
                                              RecordedAction action) {
  // A type the registry does not know is recorded without touching the document; a registered type
  // whose apply fails returns its error and is not recorded.
  if (registry.contains(action.type_name)) {
    if (auto error = registry.apply(action.type_name, action.payload_json, document)) return error;
  }
  history.push(std::move(action));
  return std::nullopt;
}

}  // namespace shell
