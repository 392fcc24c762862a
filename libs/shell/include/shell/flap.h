// The navigation flap: a side panel that is docked in wide layouts and slides
// over the content in narrow ones.
#pragma once

#include <cstdint>
#include <optional>

#include "shell/app.h"

namespace shell {

// An explicit open/close choice made by the user (or the environment).
enum class FlapChoice : uint8_t { None = 0, Open = 1, Closed = 2 };
// The layout the flap was last told about.
enum class FlapLayout : uint8_t { Untold = 0, Narrow = 1, Wide = 2 };

class FlapState {
 public:
  static constexpr double EASE = 14;     // animation rate, per second
  static constexpr double DT_CAP = 0.1;  // longest frame time accepted, seconds
  static constexpr double SNAP = 0.001;  // distance at which the reveal jumps to its target

  // Fully revealed, no explicit choice, layout not yet told, open by default
  // in the wide layout.
  FlapState() = default;

  // 0 hidden … 1 fully shown.
  double reveal() const { return reveal_; }
  // The fraction of the flap's width that is on screen (follows the reveal).
  double slide() const;

  // The explicit choice when there is one; otherwise open in the wide layout
  // (the wide default) and closed in the narrow one. Before the first layout
  // the wide default applies.
  bool is_open() const;
  double target() const { return is_open() ? 1.0 : 0.0; }
  // True while the reveal has not reached its target.
  bool animating() const;

  FlapChoice explicit_choice() const { return choice_; }
  FlapLayout layout() const { return layout_; }
  bool wide_default_open() const { return wide_default_open_; }

  // Tells the flap the current layout. The first time the reveal jumps to the
  // open state without animation; later, a change of layout clears the
  // explicit choice and the reveal animates toward the new open state.
  void tell_layout(bool narrow);
  void set_explicit(FlapChoice choice) { choice_ = choice; }
  void set_explicit_open(bool open) { choice_ = open ? FlapChoice::Open : FlapChoice::Closed; }
  // The navigation toggle: explicitly the opposite of the current open state.
  void toggle() { set_explicit_open(!is_open()); }
  void set_reveal(double reveal);

  // One animation step of `dt` seconds (capped at DT_CAP, negative as 0):
  // reveal += (target - reveal) * (1 - e^(-EASE * dt)), snapping to the
  // target within SNAP.
  void advance(double dt);
  // The same, with dt measured from the previous call's `now` (0 on the
  // first call); the time is kept for the next frame.
  void advance_to(Clock::time_point now);

 private:
  double reveal_ = 1.0;
  FlapChoice choice_ = FlapChoice::None;
  FlapLayout layout_ = FlapLayout::Untold;
  bool wide_default_open_ = true;
  std::optional<Clock::time_point> last_frame_;
};

}  // namespace shell
