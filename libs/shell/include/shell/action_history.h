// Actions the user took in the window: applied to the document through their
// registered type and kept in a bounded in-memory history.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>

#include "shell/action_registry.h"
#include "shell/actions.h"
#include "shell/document.h"

namespace shell {

class ActionHistory {
 public:
  static constexpr std::size_t kDefaultCapacity = 200;
  explicit ActionHistory(std::size_t capacity = kDefaultCapacity)
      : capacity_(capacity == 0 ? 1 : capacity) {}

  // Oldest first; at most `capacity` entries (the oldest are dropped).
  const std::deque<RecordedAction>& entries() const { return entries_; }
  std::size_t capacity() const { return capacity_; }
  void push(RecordedAction action);

 private:
  std::size_t capacity_;
  std::deque<RecordedAction> entries_;
};

// Applies the action's registered type effect to `document` (types nobody
// registered have no document effect) and records it in `history`. A payload
// that does not decode changes nothing, is not recorded, and is answered with
// the decoding error.
std::optional<ActionError> record_user_action(ActionHistory& history,
                                              const ActionRegistry& registry, Document& document,
                                              RecordedAction action);

}  // namespace shell
