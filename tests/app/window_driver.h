// Drives GitClientApp like the window does: frames through the shell's
// headless harness on a pinned clock, and synthetic keys, clicks and wheel
// turns through the same event path.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "app/git_client_app.h"
#include "draw/window.h"
#include "draw/window_controls.h"
#include "shell/headless.h"
#include "support/repo_fixture.h"

namespace gitclient::testing {

class WindowDriver {
 public:
  WindowDriver(GitClientApp& app, double width, double height,
               shell::ThemeKind theme = shell::ThemeKind::Light)
      : app_(app), theme_(theme) {
    state_.pin_clock(now_);
    resize(width, height);
  }

  // The next frames are drawn `width` x `height`.
  void resize(double width, double height) {
    harness_.reset();
    harness_.emplace(shell::FrameHarness::new_with_theme(state_, app_, width, height, theme_));
  }
  // Device pixels per logical pixel for the next frames and events.
  void set_scale(double scale) {
    scale_ = scale;
    harness_->with_scale(scale);
  }
  // Moves the pinned clock on.
  void wait(double seconds) {
    now_ +=
        std::chrono::duration_cast<shell::Clock::duration>(std::chrono::duration<double>(seconds));
    state_.pin_clock(now_);
  }
  // One frame: update, layout, draw.
  shell::Image frame() { return harness_->render(); }
  // Frames a tenth of a second apart until the flap rests (at most 5 s).
  void settle() {
    frame();
    for (int i = 0; i < 50 && app_.animating(); ++i) {
      wait(0.1);
      frame();
    }
  }

  // Frames until the commit started from the window has ended: its worker
  // runs in real time (at most 20 s; a commit still running fails the test).
  void finish_commit() {
    frame();
    for (int i = 0; i < 2000 && app_.commit_running(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      frame();
    }
    EXPECT_FALSE(app_.commit_running()) << "the commit is still running";
    frame();
  }

  bool send(const shell::Event& e) { return harness_->send_event(e); }
  // A primary click (press and release) at a logical point.
  void click(shell::Point p) {
    shell::Event e;
    e.kind = shell::EventKind::PointerPress;
    e.button = shell::MouseButton::Primary;
    e.position = device(p);
    send(e);
    e.kind = shell::EventKind::PointerRelease;
    send(e);
  }
  void click(const shell::Rect& r) { click(r.center()); }
  // Clicks the centre of the control with `id` as drawn by the last frame.
  void click(std::string_view id) {
    const shell::AccessNode* n = control(id);
    ASSERT_NE(n, nullptr) << "no control " << id;
    click(n->bounds);
  }
  bool key(shell::Key k, shell::Modifiers modifiers = {}) {
    shell::Event e;
    e.kind = shell::EventKind::KeyPress;
    e.key = k;
    e.modifiers = modifiers;
    return send(e);
  }
  bool type(std::string_view text) {
    shell::Event e;
    e.kind = shell::EventKind::KeyPress;
    e.text = std::string(text);
    return send(e);
  }
  // Writes the next frame to `path`.
  bool frame_png(const std::string& path) { return static_cast<bool>(harness_->render_png(path)); }
  bool wheel_lines(shell::Point at, double lines) {
    shell::Event e;
    e.kind = shell::EventKind::Wheel;
    e.position = device(at);
    e.line_delta = shell::Point{0, lines};
    return send(e);
  }
  bool move_to(shell::Point at) {
    shell::Event e;
    e.kind = shell::EventKind::PointerMove;
    e.position = device(at);
    return send(e);
  }

  const WindowFrame& last() const { return app_.frame(); }
  const shell::AccessNode* control(std::string_view id) const {
    return find_control(app_.frame().controls, id);
  }
  shell::State& shell_state() { return state_; }
  shell::FrameHarness& harness() { return *harness_; }
  // The harness's action types: register the application's so its recorded
  // setting changes reach the document as in the window.
  shell::ActionRegistry& action_registry() { return harness_->action_registry(); }
  // Events carry device pixels.
  shell::Point device(shell::Point logical) const {
    return shell::Point{logical.x * scale_, logical.y * scale_};
  }

 private:
  GitClientApp& app_;
  shell::ThemeKind theme_ = shell::ThemeKind::Light;
  shell::State state_;
  shell::Clock::time_point now_ = shell::Clock::time_point{} + std::chrono::hours(1);
  std::optional<shell::FrameHarness> harness_;
  double scale_ = 1.0;
};

// Commits `count` changes of one file on the current branch in one go
// (git fast-import) and checks the last one out.
inline void make_linear_history(const testing_support::TestRepo& repo, int count) {
  std::string stream;
  for (int i = 1; i <= count; ++i) {
    const std::string message = "Change " + std::to_string(i);
    const std::string content = std::to_string(i) + "\n";
    stream += "commit refs/heads/main\n";
    stream += "committer A U Thor <author@example.com> " + std::to_string(1700000000 + i * 60) +
              " +0000\n";
    stream += "data " + std::to_string(message.size()) + "\n" + message + "\n";
    stream += "M 644 inline f.txt\ndata " + std::to_string(content.size()) + "\n" + content + "\n";
  }
  const auto imported =
      testing_support::run({"git", "fast-import", "--quiet"}, repo.path(), stream);
  ASSERT_EQ(imported.status, 0) << imported.err;
  repo.git({"reset", "--hard", "-q", "main"});
}

}  // namespace gitclient::testing
