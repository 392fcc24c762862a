// A small application driven by the shell in tests: a button, a text input,
// a list item and a status line, with a log of what the shell asked of it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/app.h"
#include "shell/button.h"
#include "shell/surface.h"
#include "shell/text_input.h"

namespace ui_test {

// Lays its controls out at fixed logical positions whatever bounds it is given, so tests can aim
// pointer events at known points. Every shell callback appends to log, and the order of children
// built in accessibility() is also the index that control_bounds() answers for.
class TestApp : public shell::App {
 public:
  static constexpr const char* kButtonId = "test.press";
  static constexpr const char* kInputId = "test.name";
  // The list item is only drawn and reported in accessibility(); perform_action() does not handle
  // this id and returns false for it.
  static constexpr const char* kItemId = "test.item:first file.txt";
  static constexpr const char* kStatusId = "test.status";
  // The masked field is drawn and reported, but neither handle_event() nor perform_action() ever
  // routes anything to it.
  static constexpr const char* kSecretId = "test.secret";

  TestApp() {
    input = shell::TextInput::local().with_id(kInputId).with_label("Name").with_placeholder(
        "your name\u2026");
    secret = shell::TextInput::local().with_id(kSecretId).with_label("Token").with_masked();
    // Gives the masked field text from the start, so it is not empty when drawn or reported.
    secret.set_text("hunter2");
  }

  // What the shell did, in order: "update", "layout WxH", "draw", "event K",
  // "perform ID A".
  std::vector<std::string> log;
  // Filled in step: each handle_event() call appends one event and the ctx.scale it arrived with,
  // so scales[i] belongs to events[i].
  std::vector<shell::Event> events;
  std::vector<double> scales;
  int presses = 0;
  std::function<void(int)> on_press;  // told each press with the new count
  std::function<void(const shell::Theme&)> on_draw;
  // Counts update() calls; the same count is written to the document root under "updates" on each
  // call.
  int updates = 0;
  // Forces animating() to true; otherwise it is true only while the text input animates.
  bool animate = false;
  shell::TextInput input;
  shell::TextInput secret;  // a password field holding "hunter2"
  shell::Rect button_rect, item_rect, status_rect;
  // Last bounds given to layout(); draw() fills it as the background and bounds() returns it. It
  // stays default-constructed until layout() runs.
  shell::Rect bounds_;

  std::string status_text() const { return "pressed " + std::to_string(presses) + " times"; }

  // Bumps the count, tells on_press, then replaces any pending invocation with one whose payload
  // carries the new count: a third press leaves {"count":3}. Only the latest press survives until
  // take_pending_invocation().
  void press() {
    ++presses;
    if (on_press) on_press(presses);
    pending_ = shell::RecordedAction{"org.example.Test", "Test", "Press", "test.press",
                                     "{\"count\":" + std::to_string(presses) + "}"};
  }

  void update(shell::UpdateContext& ctx) override {
    ++updates;
    log.push_back("update");
    ctx.document.root()["updates"] = updates;
  }
  void layout(const shell::Rect& bounds) override {
    bounds_ = bounds;
    log.push_back("layout " + std::to_string(static_cast<int>(bounds.width())) + "x" +
                  std::to_string(static_cast<int>(bounds.height())));
    // Logical positions, independent of bounds; the masked field sits right of the button on the
    // same rows.
    button_rect = shell::Rect{20, 20, 140, 52};
    input.apply_layout_external(shell::Rect{20, 70, 260, 104});
    item_rect = shell::Rect{20, 120, 260, 150};
    status_rect = shell::Rect{20, 160, 260, 180};
    secret.apply_layout_external(shell::Rect{160, 20, 240, 52});
  }
  void draw(shell::Canvas& canvas, const shell::TextRenderer& text,
            const shell::Theme& theme) override {
    log.push_back("draw");
    if (on_draw) on_draw(theme);
    // The background goes first so every control painted after it stays visible.
    canvas.fill_rect(bounds_, theme.colors.surface);
    shell::Button::emphasised("Press me").paint(canvas, text, theme, button_rect);
    input.draw(canvas, text, theme);
    secret.draw(canvas, text, theme);
    canvas.fill_rect(item_rect, theme.colors.lift(theme.colors.success, 0.72));
    text.draw_text(canvas, "first file.txt", {item_rect.left + 8, item_rect.top + 6}, 13,
                   theme.colors.text);
    text.draw_text(canvas, status_text(), {status_rect.left, status_rect.top}, 12,
                   theme.colors.text_muted);
  }
  // Every event is logged before dispatch. Only a primary press is hit-tested, and the button wins
  // over the text input; a press that misses both unfocuses the input and reports the event
  // unused.
  bool handle_event(const shell::Event& event, shell::EventContext& ctx) override {
    events.push_back(event);
    scales.push_back(ctx.scale);
    log.push_back("event " + std::to_string(static_cast<int>(event.kind)));
    if (event.kind == shell::EventKind::PointerPress &&
        event.button == shell::MouseButton::Primary) {
      // Event positions arrive scaled while the rects are logical: at scale 2 a press at (160, 72)
      // becomes (80, 36), inside the button.
      const shell::Point p{event.position.x / ctx.scale, event.position.y / ctx.scale};
      if (button_rect.contains(p)) {
        input.set_focused(false);
        press();
        return true;
      }
      // The input gets the original, unscaled event and the same context.
      if (input.rect().contains(p)) return input.handle_event(event, ctx);
      input.set_focused(false);
      return false;
    }
    // Keys, text, moves and releases reach the input only while it has focus.
    if (input.focused()) return input.handle_event(event, ctx);
    return false;
  }

  std::vector<std::string> operation_types() const override { return {"test.press"}; }
  std::string type_name() const override { return "test.app"; }
  shell::Rect bounds() const override { return bounds_; }

  // Rebuilt on each call, so the status name follows the current press count. Children in order:
  // button, input, list item, status, masked field.
  shell::AccessNode accessibility() const override {
    shell::AccessNode root;
    root.id = "test.root";
    root.role = shell::Role::Window;
    root.name = "Test";
    root.description = "Presses counted";
    std::vector<shell::AccessNode> controls;
    shell::AccessNode b;
    b.id = kButtonId;
    b.role = shell::Role::Button;
    b.name = "Press me";
    b.bounds = button_rect;
    controls.push_back(b);
    controls.push_back(input.access_node());
    shell::AccessNode item;
    item.id = kItemId;
    item.role = shell::Role::ListItem;
    item.name = "Open first file.txt";
    item.selected = true;
    item.bounds = item_rect;
    controls.push_back(item);
    shell::AccessNode status;
    status.id = kStatusId;
    status.role = shell::Role::StatusText;
    status.name = status_text();
    status.bounds = status_rect;
    controls.push_back(status);
    controls.push_back(secret.access_node());
    return std::move(root).with_children(std::move(controls));
  }
  // Indexes follow the children order of accessibility(): 0 is the button, 1 the input; index 5 or
  // more gives nullopt.
  std::optional<shell::Rect> control_bounds(std::size_t index) const override {
    const auto root = accessibility();
    if (index >= root.children.size()) return std::nullopt;
    return root.children[index].bounds;
  }
  // Activate on the button presses it, any request for the input goes to the input; every other
  // target or action returns false after being logged.
  bool perform_action(std::string_view target_id, const shell::ActionRequest& request) override {
    log.push_back("perform " + std::string(target_id) + " " +
                  std::to_string(static_cast<int>(request.action)));
    if (target_id == kButtonId && request.action == shell::SemanticAction::Activate) {
      press();
      return true;
    }
    if (target_id == kInputId) return input.perform(request);
    return false;
  }

  std::optional<shell::Resource> resources() const override {
    return shell::Resource{"test.app", "test", "Test", {}, {}};
  }
  // The reset is needed because a moved-from optional stays engaged; after it a second call
  // returns nullopt until the next press.
  std::optional<shell::RecordedAction> take_pending_invocation() override {
    auto p = std::move(pending_);
    pending_.reset();
    return p;
  }
  // No operation is ever handled, with or without lifecycle tracking.
  shell::DispatchOutcome dispatch_operation(std::optional<shell::ActionClass>, std::string_view,
                                            std::string_view) override {
    return shell::DispatchOutcome::not_handled();
  }
  shell::DispatchOutcome dispatch_with_lifecycle(std::optional<shell::ActionClass>,
                                                 std::string_view, std::string_view,
                                                 const shell::InvocationId&) override {
    return shell::DispatchOutcome::not_handled();
  }
  std::optional<shell::LifecycleEvent> poll_lifecycle(const shell::InvocationId&) override {
    return std::nullopt;
  }
  bool animating() const override { return animate || input.animating(); }
  // Follows the input's caret, which has no rect while the input is unfocused.
  std::optional<shell::Rect> input_method_cursor() const override { return input.caret_rect(); }

 private:
  std::optional<shell::RecordedAction> pending_;
};

}  // namespace ui_test
