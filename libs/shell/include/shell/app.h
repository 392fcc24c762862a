// The contract between the shell and an application.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/a11y.h"
#include "shell/actions.h"
#include "shell/canvas.h"
#include "shell/document.h"
#include "shell/events.h"
#include "shell/geometry.h"
#include "shell/theme.h"

namespace shell {

class ActionRegistry;

// System clipboard access for text inputs.
class Clipboard {
 public:
  virtual ~Clipboard() = default;
  virtual std::string text() const = 0;
  virtual void set_text(const std::string& text) = 0;
};

using Clock = std::chrono::steady_clock;

struct UpdateContext {
  Document& document;
  Clock::time_point now;
};

struct EventContext {
  double scale = 1.0;  // device pixels per logical pixel
  Document& document;
  Clipboard* clipboard = nullptr;
  Clock::time_point now;
};

// What the shell drives, once per frame: update, layout, draw; events between.
class App {
 public:
  virtual ~App() = default;

  virtual void update(UpdateContext& ctx) = 0;
  virtual void layout(const Rect& bounds) = 0;
  virtual void draw(Canvas& canvas, const TextRenderer& text, const Theme& theme) = 0;
  // Returns whether the event was used.
  virtual bool handle_event(const Event& event, EventContext& ctx) = 0;

  virtual std::vector<std::string> operation_types() const = 0;
  virtual std::string type_name() const = 0;
  virtual Rect bounds() const = 0;

  // The root node; its children are the window's controls.
  virtual AccessNode accessibility() const = 0;
  // The rectangle of the control at `index` of the control list.
  virtual std::optional<Rect> control_bounds(std::size_t index) const = 0;
  // The semantic action entry point: an action on the control named `target_id`.
  virtual bool perform_action(std::string_view target_id, const ActionRequest& request) = 0;

  // The resource tree, or nothing when the application has no resources.
  virtual std::optional<Resource> resources() const = 0;
  // A user action waiting to be recorded by the shell.
  virtual std::optional<RecordedAction> take_pending_invocation() = 0;

  virtual DispatchOutcome dispatch_operation(std::optional<ActionClass> action_class,
                                             std::string_view type_name,
                                             std::string_view payload_json) = 0;
  virtual DispatchOutcome dispatch_with_lifecycle(std::optional<ActionClass> action_class,
                                                  std::string_view type_name,
                                                  std::string_view payload_json,
                                                  const InvocationId& invocation) = 0;
  virtual std::optional<LifecycleEvent> poll_lifecycle(const InvocationId& invocation) = 0;

  virtual bool animating() const = 0;

  // The caret rectangle (logical pixels, window coordinates) of the text
  // input that has the keyboard focus, or nothing when no input has it. The
  // window uses it to enable input methods and to place their candidate
  // windows next to the caret (TextInput::caret_rect gives it).
  virtual std::optional<Rect> input_method_cursor() const { return std::nullopt; }

  // A file descriptor the window watches for reading: when it becomes
  // readable the window runs a frame, whose update() is where the
  // application drains it. -1 when there is none. Asked by a window only
  // (never for screenshots or scripts), when it opens and after every
  // frame: an application may start what feeds it when first asked, and
  // the descriptor may change.
  virtual int wake_fd() { return -1; }
  // The time at which the application wants its next update() without any
  // input (a coalescing delay running out), or nothing.
  virtual std::optional<Clock::time_point> next_wake() const { return std::nullopt; }
  // Called by a host about to render a single frame (a screenshot), with
  // the text renderer that frame will draw with: the application may load
  // what the frame needs (fonts), and finishes any reading the frame must
  // show, so that the frame has content.
  virtual void before_single_frame(const TextRenderer& text) { (void)text; }
  // True once the application asked to close its window (a Quit shortcut):
  // the window closes after the event that asked.
  virtual bool quit_requested() const { return false; }
};

// The shell's side handed to the program's window setup.
class AppHost {
 public:
  virtual ~AppHost() = default;
  virtual void set_window_title(const std::string& title) = 0;
  virtual ActionRegistry& action_registry_mut() = 0;
};

}  // namespace shell
