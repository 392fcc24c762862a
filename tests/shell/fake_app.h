// A scripted stand-in for an application driven by the shell: it records what
// the shell asks of it and answers from a script. Our own interface, so a
// double is the only peer there is.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/app.h"

namespace shell_test {

// One record per dispatch the shell made; the invocation stays empty for dispatch_operation and is
// set for dispatch_with_lifecycle, so a test can tell which path was taken.
struct DispatchCall {
  std::optional<shell::ActionClass> action_class;
  std::string type_name;
  std::string payload_json;
  std::optional<shell::InvocationId> invocation;
};

// Records what the shell asks and answers from public script fields: dispatches append to calls
// and return outcome, lifecycle polls consume the lifecycle queue, and layout keeps the bounds
// that bounds() reports. Drawing, events, actions and accessibility give fixed empty or false
// answers.
class FakeApp : public shell::App {
 public:
  void update(shell::UpdateContext& ctx) override {
    ++updates;
    // The counter is bumped before the hook runs, and the hook gets the context's document, so a
    // test can read or change it on every update.
    if (on_update) on_update(ctx.document);
  }
  void layout(const shell::Rect& bounds) override { bounds_ = bounds; }
  void draw(shell::Canvas&, const shell::TextRenderer&, const shell::Theme&) override {}
  bool handle_event(const shell::Event&, shell::EventContext&) override { return false; }
  std::vector<std::string> operation_types() const override { return {"test.operation"}; }
  std::string type_name() const override { return "FakeApp"; }
  shell::Rect bounds() const override { return bounds_; }
  shell::AccessNode accessibility() const override { return {}; }
  std::optional<shell::Rect> control_bounds(std::size_t) const override { return std::nullopt; }
  bool perform_action(std::string_view, const shell::ActionRequest&) override { return false; }
  std::optional<shell::Resource> resources() const override {
    // With no make_resources set, no resource is reported.
    return make_resources ? make_resources() : std::nullopt;
  }
  std::optional<shell::RecordedAction> take_pending_invocation() override { return std::nullopt; }

  shell::DispatchOutcome dispatch_operation(std::optional<shell::ActionClass> action_class,
                                            std::string_view type_name,
                                            std::string_view payload_json) override {
    calls.push_back(
        {action_class, std::string(type_name), std::string(payload_json), std::nullopt});
    // Every dispatch returns the same scripted outcome, not_handled unless a test assigns another.
    return outcome;
  }
  shell::DispatchOutcome dispatch_with_lifecycle(std::optional<shell::ActionClass> action_class,
                                                 std::string_view type_name,
                                                 std::string_view payload_json,
                                                 const shell::InvocationId& invocation) override {
    calls.push_back({action_class, std::string(type_name), std::string(payload_json), invocation});
    return outcome;
  }
  std::optional<shell::LifecycleEvent> poll_lifecycle(
      const shell::InvocationId& invocation) override {
    // Each poll is recorded, even when the script is exhausted, so a test can count polls per
    // invocation.
    polled.push_back(invocation);
    // An empty queue answers nothing; a queued nullopt also answers nothing but uses up one step,
    // so a script can put quiet turns between events.
    if (lifecycle.empty()) return std::nullopt;
    auto event = lifecycle.front();
    lifecycle.pop_front();
    return event;
  }
  bool animating() const override { return false; }

  // Script and record.
  shell::DispatchOutcome outcome = shell::DispatchOutcome::not_handled();
  // One shared queue for all invocations, consumed front to back, one entry per poll_lifecycle
  // call.
  std::deque<std::optional<shell::LifecycleEvent>> lifecycle;
  std::function<std::optional<shell::Resource>()> make_resources;
  std::function<void(shell::Document&)> on_update;
  std::vector<DispatchCall> calls;
  std::vector<shell::InvocationId> polled;
  int updates = 0;

 private:
  shell::Rect bounds_;
};

inline shell::LifecycleEvent progress_event(std::string kind, std::string message) {
  // The event's four fields are filled by position; failed_event puts its code in the last one,
  // which progress and completed events leave empty.
  return {shell::LifecycleEvent::Kind::Progress, std::move(kind), std::move(message), {}};
}
inline shell::LifecycleEvent completed_event() {
  return {shell::LifecycleEvent::Kind::Completed, {}, {}, {}};
}
inline shell::LifecycleEvent failed_event(std::string code, std::string message) {
  return {shell::LifecycleEvent::Kind::Failed, {}, std::move(message), std::move(code)};
}

}  // namespace shell_test
