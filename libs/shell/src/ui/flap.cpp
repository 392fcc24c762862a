/*
 * Tracks how far a flap is revealed, within 0..1, and eases that toward target(). The open state
 * is the explicit choice if there is one; otherwise narrow layouts are closed and wide ones use
 * the default. The first layout reported snaps the reveal to its target, while later changes clear
 * the choice and animate.
 */
#include "shell/flap.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace shell {

double FlapState::slide() const {
  return std::clamp(reveal_, 0.0, 1.0);
}

bool FlapState::is_open() const {
  switch (choice_) {
    case FlapChoice::Open:
      return true;
    case FlapChoice::Closed:
      return false;
    case FlapChoice::None:
      break;
  }
  return layout_ == FlapLayout::Narrow ? false : wide_default_open_;
}

bool FlapState::animating() const {
  return std::abs(target() - reveal_) > SNAP;
}

void FlapState::tell_layout(bool narrow) {
  const FlapLayout told = narrow ? FlapLayout::Narrow : FlapLayout::Wide;
  if (layout_ == FlapLayout::Untold) {
    layout_ = told;
    reveal_ = target();
    return;
  }
  if (layout_ == told) return;
  layout_ = told;
  choice_ = FlapChoice::None;
}

void FlapState::set_reveal(double reveal) {
  reveal_ = std::clamp(reveal, 0.0, 1.0);
}

void FlapState::advance(double dt) {
  // Negative, zero and NaN steps all become 0, so the reveal stays put.
  if (!(dt > 0)) dt = 0;
  dt = std::min(dt, DT_CAP);
  const double goal = target();
  // Each step closes the fraction 1 - e^(-EASE*dt) of the remaining gap; when EASE*dt equals ln 2,
  // half the gap closes.
  reveal_ += (goal - reveal_) * (1.0 - std::exp(-EASE * dt));
  if (std::abs(goal - reveal_) <= SNAP) reveal_ = goal;
}

void FlapState::advance_to(Clock::time_point now) {
  // The first call has no previous frame, so it moves nothing.
  const double dt = last_frame_ ? std::chrono::duration<double>(now - *last_frame_).count() : 0.0;
  last_frame_ = now;
  advance(dt);
}

}  // namespace shell
