// The action framework's data: resources, action specs, errors, lifecycle.
// Payloads travel as compact JSON text so this header stays free of the JSON
// library; the registry and dispatch live in action_registry.h / dispatch.h.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace shell {

enum class ActionClass : uint8_t { View = 0, Change = 1 };

struct ActionError {
  std::string code;  // e.g. "pexa.invalid_arguments", "git.remote_failed"
  std::string message;
};

// Arguments supplied when an action is invoked.
struct ActionArgs {
  std::optional<std::string> text_value;
  // The text parameter, or nothing.
  const std::optional<std::string>& text() const { return text_value; }
};

// A text parameter of an action, read under `key`.
struct ActionParameter {
  std::string key = "value";
  std::string label;
  std::string example;
  std::string description;  // may be empty
};

struct ActionSpec {
  std::string name;
  std::string label;
  std::string type_name;
  std::string
      payload_json;  // compact JSON of the payload (for parameter actions: built from no text)
  ActionClass action_class = ActionClass::View;
  bool first_mark = false;   // reversible in one step (staging-like)
  bool second_mark = false;  // leaves a lasting record (commits, branches, network)
  bool is_destructive = false;
  std::optional<ActionParameter> parameter;
  // For parameter actions: builds the payload JSON from the arguments.
  std::function<std::variant<std::string, ActionError>(const ActionArgs&)> build_payload;

  ActionSpec destructive() && {
    is_destructive = true;
    return std::move(*this);
  }
};

struct Resource {
  std::string kind;
  std::string id;  // instance id
  std::string label;
  std::vector<ActionSpec> actions;
  std::vector<Resource> children;

  Resource with_action(ActionSpec a) && {
    actions.push_back(std::move(a));
    return std::move(*this);
  }
  Resource with_child(Resource c) && {
    children.push_back(std::move(c));
    return std::move(*this);
  }
};

using InvocationId = std::array<uint8_t, 16>;

struct LifecycleEvent {
  enum class Kind : uint8_t { Progress = 0, Completed = 1, Failed = 2 };
  Kind kind = Kind::Progress;
  std::string progress_kind;  // Progress: e.g. "git.remote"
  std::string message;        // Progress and Failed
  std::string code;           // Failed: e.g. "git.remote_failed"
};

// A user action taken in the window, handed to the shell for recording and
// for applying its registered type effect to the document.
struct RecordedAction {
  std::string app_id;        // e.g. "org.pexa.Git"
  std::string display_name;  // e.g. "Git"
  std::string label;         // humanize_identifier of the variant name
  std::string type_name;
  std::string payload_json;
};

// The answer of an application to a dispatched action.
struct DispatchOutcome {
  enum class Kind : uint8_t { NotHandled = 0, Ok = 1, Failed = 2 };
  Kind kind = Kind::NotHandled;
  ActionError error;  // when Failed

  static DispatchOutcome not_handled() { return {}; }
  static DispatchOutcome ok() { return {Kind::Ok, {}}; }
  static DispatchOutcome failed(std::string code, std::string message) {
    return {Kind::Failed, ActionError{std::move(code), std::move(message)}};
  }
};

// "SetDiffLayout" -> "Set diff layout".
std::string humanize_identifier(std::string_view identifier);

}  // namespace shell
