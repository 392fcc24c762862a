// Dispatching action specs: to a registered document type, or to the
// application; invocation ids; following a dispatched operation's lifecycle.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "shell/action_registry.h"
#include "shell/actions.h"
#include "shell/app.h"
#include "shell/document.h"

namespace shell {

// A payload together with the type name it was written under.
struct EncodedPayload {
  std::string type_name;
  std::string payload_json;
};

// The payload when it was written under `expected_type` and is JSON, else an
// ActionError with kInvalidArgumentsCode.
std::variant<std::string, ActionError> enforce_operation_type(const EncodedPayload& encoded,
                                                              std::string_view expected_type);

// The action's payload: its build_payload with `args` when it has one, else its
// payload_json.
std::variant<std::string, ActionError> build_payload(const ActionSpec& spec,
                                                     const ActionArgs& args);

struct DispatchReport {
  enum class Route : uint8_t { None = 0, Document = 1, App = 2 };
  Route route = Route::None;         // where the action went
  std::optional<ActionError> error;  // set on failure
  bool ok() const { return !error.has_value(); }
};

// Builds the payload, then: a type registered in `registry` is decoded and its
// effect applied to `document` (a payload that does not decode gives
// kInvalidPayloadCode naming the type); any other type goes to
// app.dispatch_operation with the action's class. An application that does not
// handle the type gives kNotHandledCode.
DispatchReport dispatch_by(App& app, const ActionRegistry& registry, Document& document,
                           const ActionSpec& spec, const ActionArgs& args);
// As dispatch_by, but application types go to app.dispatch_with_lifecycle
// with `invocation`, so that their progress can be polled.
DispatchReport dispatch_by_with_context(App& app, const ActionRegistry& registry,
                                        Document& document, const ActionSpec& spec,
                                        const ActionArgs& args, const InvocationId& invocation);

// 16 random bytes from the system's random source.
InvocationId new_invocation_id();
// Lower-case hexadecimal, 32 digits.
std::string invocation_id_hex(const InvocationId& id);

// Seams for following a lifecycle: the pause between polls and the clock.
struct LifecycleWait {
  std::chrono::milliseconds interval{20};
  std::function<void(std::chrono::milliseconds)> sleep;  // default: sleep the thread
  std::function<Clock::time_point()> now;                // default: Clock::now
};

struct LifecycleResult {
  enum class Kind : uint8_t {
    NotTracked = 0,  // the first poll answered nothing: the operation finished at dispatch
    Completed = 1,
    Failed = 2,
  };
  Kind kind = Kind::NotTracked;
  ActionError error;  // when Failed
};

using ProgressCallback = std::function<void(std::string_view kind, std::string_view message)>;

// Polls app.poll_lifecycle(invocation). When the first poll answers nothing
// the operation is not tracked and this returns at once. Otherwise it keeps
// polling, pausing `wait.interval` and calling app.update between polls, until
// the operation completes or fails; every progress event goes to `progress`.
LifecycleResult follow_lifecycle(App& app, Document& document, const InvocationId& invocation,
                                 const ProgressCallback& progress, const LifecycleWait& wait = {});

}  // namespace shell
