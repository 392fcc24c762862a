// Frames without a window: the same update, layout and draw path the window
// runs, into a PNG file or pixels. No display is needed.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/app.h"
#include "shell/canvas.h"
#include "shell/document.h"
#include "shell/raster.h"
#include "shell/theme.h"

namespace shell {

// A clipboard that lives in memory (headless frames and tests).
class MemoryClipboard : public Clipboard {
 public:
  std::string text() const override { return text_; }
  void set_text(const std::string& text) override { text_ = text; }

 private:
  std::string text_;
};

// The shell's side of a headless run: the document the application reads and
// writes, a clipboard, and the clock frames and events are stamped with.
class State {
 public:
  // An empty document.
  State();
  explicit State(Document document);

  Document& document() { return document_; }
  const Document& document() const { return document_; }
  Clipboard& clipboard() { return clipboard_; }
  // The time handed to update and events; the wall clock unless pinned.
  Clock::time_point now() const;
  void pin_clock(Clock::time_point now) { pinned_ = now; }
  void unpin_clock() { pinned_.reset(); }

 private:
  Document document_;
  MemoryClipboard clipboard_;
  std::optional<Clock::time_point> pinned_;
};

// A text a frame drew: its line box (logical pixels, cut to the clip it was
// drawn in; empty when nothing of it showed), style and colour.
struct DrawnText {
  std::string text;
  Rect box;
  TextStyle style;
  Color color;
};

class FrameHarness {
 public:
  // A harness drawing `app` into a `width` x `height` logical-pixel frame in
  // the theme. The state and the application must outlive the harness.
  static FrameHarness new_with_theme(State& state, App& app, double width, double height,
                                     ThemeKind theme);
  static FrameHarness new_with_theme(State& state, App& app, double width, double height,
                                     const Theme& theme);
  FrameHarness(FrameHarness&&) noexcept;
  FrameHarness& operator=(FrameHarness&&) noexcept;
  ~FrameHarness();

  // Device pixels per logical pixel (default 1).
  FrameHarness& with_scale(double scale);

  // Text drawn `scale` times the views' sizes, as with a larger desktop text
  // size (1 by default; the screenshot mode takes the desktop's).
  FrameHarness& with_text_scale(double scale);
  // Keeps the texts of every following frame for drawn_texts().
  FrameHarness& with_text_log();
  // The texts the last frame drew, in drawing order (empty without the log).
  const std::vector<DrawnText>& drawn_texts() const;

  // Lets the application prepare the one frame a screenshot renders
  // (App::before_single_frame, with this harness's text renderer).
  void before_single_frame();
  // Runs one frame (update, layout, draw) and returns its pixels.
  Image render();
  // Runs one frame and writes it as a PNG file.
  RenderStatus render_png(const std::string& path);
  // Delivers an event as the window would (positions in device pixels),
  // then records a pending user action like the window does. Returns whether
  // the application used it.
  bool send_event(const Event& event);
  // The action types whose recorded user actions change the document, as
  // the window's setup registers them (empty until a test registers some).
  ActionRegistry& action_registry();

  struct Impl;

 private:
  explicit FrameHarness(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace shell
