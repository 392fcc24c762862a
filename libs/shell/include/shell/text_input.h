// A text field, single-line or (with_multiline) a multi-line editor:
// editing, selection, clipboard, undo, input methods, scrolling, drawing and
// its accessibility node. The application owns the
// input, places it each frame (apply_layout_external), draws it and hands it
// the events it routes to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/a11y.h"
#include "shell/app.h"
#include "shell/canvas.h"
#include "shell/events.h"
#include "shell/geometry.h"
#include "shell/theme.h"

namespace shell {

// What the input holds; input methods get matching hints (no auto-capitals or
// predictions for paths and identifiers).
enum class InputKind : uint8_t { Text = 0, Path = 1, Identifier = 2 };

class TextInput {
 public:
  static constexpr double TEXT_SIZE = 13;
  static constexpr double PADDING = 10;
  // The caret blinks with this half period, and stays solid after
  // BLINK_TIMEOUT without activity (frames stop being requested then).
  static constexpr Clock::duration BLINK_HALF_PERIOD = std::chrono::milliseconds(530);
  static constexpr Clock::duration BLINK_TIMEOUT = std::chrono::seconds(10);
  static constexpr std::size_t UNDO_LIMIT = 200;
  // A text up to WHOLE_TEXT bytes is laid out whole; a longer one only SPAN
  // bytes on either side of the caret, so that typing into a long text costs
  // what it costs in a short one.
  static constexpr std::size_t WHOLE_TEXT = 2048;
  static constexpr std::size_t SPAN = 1024;

  // An input whose state lives with its owner (no store behind it).
  static TextInput local() { return TextInput(); }
  TextInput with_id(std::string id) &&;
  TextInput with_kind(InputKind kind) &&;
  // The accessible name (e.g. "Commit message").
  TextInput with_label(std::string label) &&;
  TextInput with_placeholder(std::string placeholder) &&;
  TextInput with_radius(double radius) &&;
  // A multi-line editor: line breaks are kept, Enter inserts one (Ctrl+Enter
  // is left to the owner), the vertical arrows, Page Up/Down move between
  // lines, Home/End go to the line's ends (with Ctrl: the text's), and the
  // text scrolls both ways. Lines are not wrapped; it uses the code font.
  TextInput with_multiline() &&;
  // Multi-line only: a soft mark after `summary` columns of the first line
  // and a guide line after `body` columns on the others (0: none).
  TextInput with_guides(std::size_t summary, std::size_t body) &&;
  // A password field: draws a bullet per character, publishes no text to
  // accessibility (a password text there), never copies or cuts to the
  // clipboard, keeps no undo history and no visible composition, holds at
  // most MASKED_LIMIT bytes, and overwrites its text buffer when the text is
  // replaced or cleared and when the input is destroyed. Single-line only.
  TextInput with_masked() &&;
  static constexpr std::size_t MASKED_LIMIT = 4096;

  TextInput() = default;
  TextInput(const TextInput&) = default;
  TextInput(TextInput&&) = default;
  TextInput& operator=(const TextInput&) = default;
  TextInput& operator=(TextInput&&) = default;
  ~TextInput();

  const std::string& id() const { return id_; }
  InputKind kind() const { return kind_; }
  const std::string& label() const { return label_; }
  const std::string& placeholder() const { return placeholder_; }
  bool multiline() const { return multiline_; }
  bool masked() const { return masked_; }

  // The text (UTF-8). `set_text` replaces it as the program's own change:
  // control characters become blanks (line breaks stay, as "\n", in a
  // multi-line editor), the caret goes to the end, the
  // selection, pre-edit and undo history are cleared.
  const std::string& text() const { return text_; }
  void set_text(std::string_view text);
  // Empties the text (overwriting a masked input's buffer first), with the
  // selection, composition and undo history.
  void clear() { set_text({}); }

  // Caret and selection anchor as byte offsets into `text()`; they are equal
  // when nothing is selected.
  std::size_t caret() const { return caret_; }
  std::size_t anchor() const { return anchor_; }
  bool has_selection() const { return caret_ != anchor_; }
  std::string selected_text() const;
  // Selects from `anchor` to `caret` (clamped and moved to character boundaries).
  void select(std::size_t anchor, std::size_t caret);
  void select_all() { select(0, text_.size()); }
  // The input method's composition, shown at the caret until committed.
  const std::string& preedit() const { return preedit_; }

  bool can_undo() const { return !undo_.empty(); }
  bool can_redo() const { return !redo_.empty(); }
  void undo();
  void redo();

  // The rectangle (logical pixels) the input occupies this frame.
  void apply_layout_external(const Rect& rect) { rect_ = rect; }
  const Rect& rect() const { return rect_; }

  bool focused() const { return focused_; }
  void set_focused(bool focused);
  bool disabled() const { return disabled_; }
  void set_disabled(bool disabled) { disabled_ = disabled; }

  // Draws field, text or placeholder, selection, pre-edit, caret and focus
  // ring, scrolling the text horizontally to keep the caret visible.
  void draw(Canvas& canvas, const TextRenderer& text, const Theme& theme);
  void draw(Canvas& canvas, const TextRenderer& text, const Theme& theme, Clock::time_point now);

  // Keys, pointer (device pixels, divided by ctx.scale), input-method and
  // focus events. Returns whether the event was used. Enter, Escape, Tab and
  // the vertical arrows are left to the owner (a multi-line editor uses
  // Enter without Ctrl, the arrows and Page Up/Down, and the wheel).
  bool handle_event(const Event& event, EventContext& ctx);
  // Semantic actions: Focus and Activate focus the input, SetValue replaces
  // the text (undoably). Returns whether the action was used.
  bool perform(const ActionRequest& request);

  // Role text input (marked multi-line for an editor), the id, the label as name, the text as
  // value, focus and disabled state, and the rectangle.
  AccessNode access_node() const;

  // True while focused and the caret blinks (until BLINK_TIMEOUT after the
  // last activity); the owner reports it from App::animating.
  bool animating() const { return animating_at(Clock::now()); }
  bool animating_at(Clock::time_point now) const;
  // The caret (logical window coordinates, as of the last draw) while focused.
  std::optional<Rect> caret_rect() const;

  // True once after each change of the text by the user (typing, cut, paste,
  // undo, input methods, SetValue).
  bool take_edited();

 private:
  struct Snapshot {
    std::string text;
    std::size_t caret = 0;
    std::size_t anchor = 0;
  };
  enum class EditRun : uint8_t { None = 0, Typing = 1, DeletingBack = 2, DeletingForward = 3 };

  bool handle_key(const Event& event, EventContext& ctx);
  bool handle_shortcut(const std::string& key, bool shift, EventContext& ctx);
  bool handle_press(const Event& event, EventContext& ctx);
  void replace_selection(std::string_view insert, EditRun run);
  void delete_range(std::size_t from, std::size_t to, EditRun run);
  void push_undo(EditRun run);
  void move_caret(std::size_t to, bool extend);
  // Records a change of the text starting at byte `at`.
  void edited_at(std::size_t at);
  std::size_t index_at_x(double x) const;
  // The byte nearest to a point of the window (multi-line).
  std::size_t index_at(Point p) const;
  // The caret moved `lines` lines down (up when negative), keeping its x.
  std::size_t line_moved(std::ptrdiff_t lines);
  std::string cleaned(std::string_view in) const;
  // Masked: makes room for `size` bytes without letting the string move its
  // characters itself (which would leave a copy behind unwiped).
  void reserve_masked(std::size_t size);
  void draw_masked(Canvas& canvas, const TextRenderer& text, const Theme& theme,
                   Clock::time_point now);
  void draw_lines(Canvas& canvas, const TextRenderer& text, const Theme& theme,
                  Clock::time_point now);
  void touch(Clock::time_point now);

  std::string id_;
  InputKind kind_ = InputKind::Text;
  std::string label_;
  std::string placeholder_;
  double radius_ = 8;
  bool multiline_ = false;
  bool masked_ = false;
  std::size_t summary_guide_ = 0;
  std::size_t body_guide_ = 0;

  std::string text_;
  std::size_t caret_ = 0;
  std::size_t anchor_ = 0;
  std::string preedit_;
  std::vector<Snapshot> undo_;
  std::vector<Snapshot> redo_;
  EditRun run_ = EditRun::None;
  bool edited_ = false;

  Rect rect_;
  bool focused_ = false;
  bool disabled_ = false;
  bool dragging_ = false;
  Clock::time_point last_activity_{};

  // Counts the changes of the text.
  std::uint64_t revision_ = 0;

  // From the last draw: the byte where the laid-out stretch of a long text
  // begins (0 for a short one), the horizontal scroll measured from there,
  // where that byte is in the window, the caret stops of the stretch (bytes
  // relative to its start) and what they were made from, and the caret's
  // rectangle.
  std::size_t origin_ = 0;
  double scroll_x_ = 0;
  double text_left_ = 0;
  std::vector<TextRenderer::CaretStop> stops_;
  std::uint64_t stops_revision_ = 0;
  std::string stops_preedit_;
  std::size_t stops_begin_ = 0;
  std::size_t stops_end_ = 0;
  Rect caret_rect_;

  // Masked, from the last draw: the grapheme boundaries of the text (one
  // bullet each) and a bullet's width.
  std::vector<std::size_t> mask_bounds_;
  std::uint64_t mask_revision_ = 0;
  double bullet_width_ = 0;

  // Multi-line, from the last draw: where the first shown line starts, the
  // shown lines (their laid-out stretch, top and caret stops, measured from
  // the stretch's start at x `text_left_` unless `shifted`), and how many
  // rows fit.
  struct ShownLine {
    std::size_t start = 0;  // of the line
    std::size_t begin = 0;
    std::size_t end = 0;
    double top = 0;
    std::vector<TextRenderer::CaretStop> stops;
  };
  std::size_t top_line_ = 0;
  std::vector<ShownLine> shown_lines_;
  std::size_t rows_ = 1;
  double row_height_ = 0;
  // Wanted x of the caret while moving up and down (negative: none).
  double goal_x_ = -1;
  // The next draw scrolls the caret into view (cleared by the wheel).
  bool follow_ = true;
};

}  // namespace shell
