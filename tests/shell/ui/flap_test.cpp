#include <gtest/gtest.h>

#include <cmath>

#include "shell/flap.h"

namespace {

using shell::FlapChoice;
using shell::FlapLayout;
using shell::FlapState;

TEST(Flap, StartsRevealedWithNoChoiceAndNoLayout) {
  const FlapState f;
  EXPECT_EQ(f.reveal(), 1.0);
  EXPECT_EQ(f.slide(), 1.0);
  EXPECT_EQ(f.explicit_choice(), FlapChoice::None);
  EXPECT_EQ(f.layout(), FlapLayout::Untold);
  EXPECT_TRUE(f.wide_default_open());
  EXPECT_TRUE(f.is_open());
}

// The first layout decides the reveal at once, without animation.
TEST(Flap, FirstLayoutJumps) {
  struct Case {
    bool narrow;
    FlapChoice choice;
    double reveal;
  };
  for (const Case& c : {Case{false, FlapChoice::None, 1.0}, Case{true, FlapChoice::None, 0.0},
                        Case{true, FlapChoice::Open, 1.0}, Case{false, FlapChoice::Closed, 0.0}}) {
    FlapState f;
    f.set_explicit(c.choice);
    f.tell_layout(c.narrow);
    EXPECT_EQ(f.reveal(), c.reveal) << c.narrow << static_cast<int>(c.choice);
    EXPECT_FALSE(f.animating());
    f.tell_layout(c.narrow);  // the same layout again changes nothing
    EXPECT_EQ(f.explicit_choice(), c.choice);
  }
}

// Opening in the narrow layout, widening and narrowing again leaves it
// closed: every crossing clears the explicit choice.
TEST(Flap, CrossingTheBreakpointClearsTheChoice) {
  FlapState f;
  f.tell_layout(true);
  EXPECT_FALSE(f.is_open());
  f.toggle();
  EXPECT_EQ(f.explicit_choice(), FlapChoice::Open);
  EXPECT_TRUE(f.is_open());
  f.tell_layout(false);
  EXPECT_EQ(f.explicit_choice(), FlapChoice::None);
  EXPECT_TRUE(f.is_open());  // wide default
  f.tell_layout(true);
  EXPECT_FALSE(f.is_open());
  // The toggle always takes the opposite of what is shown.
  f.toggle();
  EXPECT_EQ(f.explicit_choice(), FlapChoice::Open);
  f.toggle();
  EXPECT_EQ(f.explicit_choice(), FlapChoice::Closed);
}

TEST(Flap, AnimatesWithEaseCapAndSnap) {
  FlapState f;
  f.tell_layout(true);  // hidden
  f.toggle();           // opening
  EXPECT_TRUE(f.animating());
  f.advance(1.0 / 60);
  const double expected = 1 - std::exp(-14.0 / 60);
  EXPECT_NEAR(f.reveal(), expected, 1e-12);
  EXPECT_NEAR(f.slide(), expected, 1e-12);

  // A long pause counts as 0.1 s.
  FlapState g;
  g.tell_layout(true);
  g.toggle();
  g.advance(5.0);
  EXPECT_NEAR(g.reveal(), 1 - std::exp(-1.4), 1e-12);

  // Close to the target it snaps; negative time does nothing.
  FlapState h;
  h.tell_layout(true);
  h.toggle();
  h.set_reveal(0.9995);
  h.advance(0.001);
  EXPECT_EQ(h.reveal(), 1.0);
  EXPECT_FALSE(h.animating());
  h.toggle();
  h.advance(-1);
  EXPECT_EQ(h.reveal(), 1.0);
}

TEST(Flap, AdvanceToMeasuresFrameTimes) {
  using namespace std::chrono_literals;
  FlapState f;
  f.tell_layout(true);
  f.toggle();
  const auto t0 = shell::Clock::time_point{} + 100s;
  f.advance_to(t0);  // the first frame has no previous one
  EXPECT_EQ(f.reveal(), 0.0);
  f.advance_to(t0 + 50ms);
  EXPECT_NEAR(f.reveal(), 1 - std::exp(-14 * 0.05), 1e-9);
  int frames = 0;
  for (auto t = t0 + 50ms; f.animating() && frames < 200; ++frames) f.advance_to(t += 16ms);
  EXPECT_EQ(f.reveal(), 1.0);
  EXPECT_LT(frames, 60);  // settles in well under a second
}

}  // namespace
