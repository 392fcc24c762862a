// A small document action type for the action framework tests:
// {"SetFlag":{"on":true}} stores settings.flag in the document.
#pragma once

#include <nlohmann/json.hpp>

#include "shell/action_registry.h"

namespace shell_test {

// The decoded payload: the value to store as the flag.
struct SetFlag {
  bool on = false;
};

// Returns the SetFlag or an error text. Parsing with exceptions off yields a discarded value for
// bad text instead of throwing; otherwise the object must hold "SetFlag" as an object with a
// boolean "on", and any other members are ignored.
inline std::variant<SetFlag, std::string> decode_set_flag(std::string_view json) {
  auto j = nlohmann::json::parse(json, nullptr, false);
  if (j.is_discarded()) return std::string("not JSON");
  if (!j.is_object() || !j.contains("SetFlag")) return std::string("unknown variant");
  const auto& fields = j["SetFlag"];
  if (!fields.is_object() || !fields.contains("on") || !fields["on"].is_boolean()) {
    return std::string("missing field `on`");
  }
  return SetFlag{fields["on"].get<bool>()};
}

// Writes the flag at settings.flag under the document root.
inline void apply_set_flag(shell::Document& document, const SetFlag& value) {
  document.root()["settings"]["flag"] = value.on;
}

inline constexpr const char* kSettingsType = "test.settings";

inline void register_settings_type(shell::ActionRegistry& registry) {
  // The result of register_type is not checked here.
  auto registered = registry.register_type<SetFlag>(kSettingsType, decode_set_flag, apply_set_flag);
  (void)registered;
}

}  // namespace shell_test
