/*
 * Routes an action's JSON payload either to the document or to the app, and follows a dispatched
 * invocation until it ends. dispatch_with builds the payload and applies it to the document when
 * the registry knows its type; otherwise it passes the payload to a caller-supplied function.
 * dispatch_by and dispatch_by_with_context differ only in which App entry point that function
 * calls. new_invocation_id makes a random id and invocation_id_hex prints it. follow_lifecycle
 * polls the app for that id, running app.update between polls, until the invocation completes or
 * fails.
 */
#include "shell/dispatch.h"

#include <sys/random.h>

#include <cerrno>
#include <random>
#include <thread>

#include <nlohmann/json.hpp>

namespace shell {

// The type is checked before the JSON, so a mismatched type is reported even when the payload is
// also malformed. On success the payload string is returned unchanged, since accept only
// validates.
std::variant<std::string, ActionError> enforce_operation_type(const EncodedPayload& encoded,
                                                              std::string_view expected_type) {
  if (encoded.type_name != expected_type) {
    return ActionError{std::string(kInvalidArgumentsCode),
                       "payload of type \"" + encoded.type_name + "\" where \"" +
                           std::string(expected_type) + "\" is expected"};
  }
  if (!nlohmann::json::accept(encoded.payload_json)) {
    return ActionError{std::string(kInvalidArgumentsCode),
                       "payload of type \"" + encoded.type_name + "\" is not valid JSON"};
  }
  return encoded.payload_json;
}

std::variant<std::string, ActionError> build_payload(const ActionSpec& spec,
                                                     const ActionArgs& args) {
  // A build function takes precedence; the fixed payload_json is used only when none is set.
  if (spec.build_payload) return spec.build_payload(args);
  return spec.payload_json;
}

namespace {

DispatchReport failed(DispatchReport::Route route, ActionError error) {
  return DispatchReport{route, std::move(error)};
}

template <typename ToApp>
DispatchReport dispatch_with(const ActionRegistry& registry, Document& document,
                             const ActionSpec& spec, const ActionArgs& args, ToApp&& to_app) {
  auto payload = build_payload(spec, args);
  if (auto* error = std::get_if<ActionError>(&payload)) {
    // A build error reports Route::None because nothing was dispatched.
    return failed(DispatchReport::Route::None, std::move(*error));
  }
  const std::string& json = std::get<std::string>(payload);

  // The document registry wins; the app is asked only about types the registry does not hold.
  if (registry.contains(spec.type_name)) {
    if (auto error = registry.apply(spec.type_name, json, document)) {
      return failed(DispatchReport::Route::Document, std::move(*error));
    }
    return DispatchReport{DispatchReport::Route::Document, std::nullopt};
  }

  DispatchOutcome outcome = to_app(json);
  switch (outcome.kind) {
    case DispatchOutcome::Kind::Ok:
      return DispatchReport{DispatchReport::Route::App, std::nullopt};
    case DispatchOutcome::Kind::Failed:
      return failed(DispatchReport::Route::App, std::move(outcome.error));
    // NotHandled falls through to the not-handled error, with Route::None because no handler took
    // the payload.
    case DispatchOutcome::Kind::NotHandled:
      break;
  }
  return failed(DispatchReport::Route::None,
                ActionError{std::string(kNotHandledCode),
                            "no handler for action type \"" + spec.type_name + "\""});
}

}  // namespace

DispatchReport dispatch_by(App& app, const ActionRegistry& registry, Document& document,
                           const ActionSpec& spec, const ActionArgs& args) {
  return dispatch_with(registry, document, spec, args, [&](const std::string& json) {
    return app.dispatch_operation(spec.action_class, spec.type_name, json);
  });
}

DispatchReport dispatch_by_with_context(App& app, const ActionRegistry& registry,
                                        Document& document, const ActionSpec& spec,
                                        const ActionArgs& args, const InvocationId& invocation) {
  return dispatch_with(registry, document, spec, args, [&](const std::string& json) {
    return app.dispatch_with_lifecycle(spec.action_class, spec.type_name, json, invocation);
  });
}

InvocationId new_invocation_id() {
  InvocationId id{};
  std::size_t filled = 0;
  while (filled < id.size()) {
    // Short reads continue from where they stopped, and EINTR retries. Any other error leaves the
    // rest of the id for the fallback below.
    ssize_t n = ::getrandom(id.data() + filled, id.size() - filled, 0);
    if (n > 0) {
      filled += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      break;
    }
  }
  if (filled < id.size()) {
    // No getrandom (very old kernels): the standard library's random device.
    std::random_device device;
    // Each call to device() fills one byte and keeps only its low eight bits.
    for (; filled < id.size(); ++filled) id[filled] = static_cast<uint8_t>(device());
  }
  return id;
}

// Writes the high nibble first, so byte 0x3A becomes "3a" and the result is twice the id's length.
std::string invocation_id_hex(const InvocationId& id) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(id.size() * 2);
  for (uint8_t b : id) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0xF];
  }
  return out;
}

LifecycleResult follow_lifecycle(App& app, Document& document, const InvocationId& invocation,
                                 const ProgressCallback& progress, const LifecycleWait& wait) {
  // Sleep and clock come from the wait settings when set, so the loop can run without real delays;
  // otherwise the real thread sleep and Clock are used.
  std::function<void(std::chrono::milliseconds)> sleep = wait.sleep;
  if (!sleep) sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
  std::function<Clock::time_point()> now = wait.now;
  if (!now) now = [] { return Clock::now(); };

  bool tracked = false;
  for (;;) {
    std::optional<LifecycleEvent> event = app.poll_lifecycle(invocation);
    if (!event) {
      // An empty poll before any event means the invocation ended at dispatch. Once an event has
      // been seen, an empty poll just waits another round, with no limit on the number of rounds.
      if (!tracked) return LifecycleResult{};  // finished at dispatch; nothing to follow
    } else {
      tracked = true;
      switch (event->kind) {
        case LifecycleEvent::Kind::Progress:
          if (progress) progress(event->progress_kind, event->message);
          break;
        case LifecycleEvent::Kind::Completed:
          return LifecycleResult{LifecycleResult::Kind::Completed, {}};
        case LifecycleEvent::Kind::Failed:
          return LifecycleResult{LifecycleResult::Kind::Failed,
                                 ActionError{event->code, event->message}};
      }
    }
    // Each round sleeps one interval and then runs one app update with the current time, so the
    // operation can advance between polls.
    sleep(wait.interval);
    UpdateContext ctx{document, now()};
    app.update(ctx);
  }
}

}  // namespace shell
