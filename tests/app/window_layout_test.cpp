// The window frame: breakpoint, flap and scrim, top bar rows, screen
// placement, the empty state and the status line, drawn through the shell's
// headless harness.
#include <gtest/gtest.h>

#include <cmath>

#include "app_fixture.h"
#include "shell/raster.h"
#include "window_driver.h"

namespace gitclient {
namespace {

using shell::Rect;
using testing::env_of;
using testing::WindowDriver;

// The colour `c` seen through black at `alpha` (0..1).
shell::Color dimmed(shell::Color c, double alpha) {
  // The alpha is first rounded to one of 256 steps before darkening: for alpha 0.5, round(127.5) =
  // 128 gives a = 128/255, so a channel of 255 becomes round(255 × 127/255) = 127.
  const double a = std::lround(alpha * 255) / 255.0;
  // Each channel keeps the share 1 − a of its value, rounded; the result is always opaque (alpha
  // 255).
  auto ch = [&](uint8_t v) { return static_cast<uint8_t>(std::lround(v * (1 - a))); };
  return shell::Color{ch(c.r), ch(c.g), ch(c.b), 255};
}

// Only red, green and blue are compared, each within `tolerance`, so rounding in blending does not
// fail a test and alpha is ignored.
void expect_near(shell::Color got, shell::Color want, int tolerance) {
  EXPECT_NEAR(got.r, want.r, tolerance);
  EXPECT_NEAR(got.g, want.g, tolerance);
  EXPECT_NEAR(got.b, want.b, tolerance);
}

// The metrics come from a throwaway 10×10 raster's text measurer; its pixels are never used, only
// its text measurement.
TopBarMetrics metrics() {
  shell::Raster raster(10, 10);
  return top_bar_metrics(raster.text());
}

// One window width and whether the layout at that width must be narrow.
struct BreakpointCase {
  double width;
  bool narrow;
};

class BreakpointTest : public ::testing::TestWithParam<BreakpointCase> {};

// The two cases straddle the breakpoint by one pixel: 759 must be narrow and 760 docked, so 760 is
// the first docked width.
TEST_P(BreakpointTest, ChangesPanelDockedFromSevenHundredSixty) {
  const BreakpointCase c = GetParam();
  auto app = testing::sample_app();
  WindowDriver w(*app, c.width, 800);
  w.frame();
  const WindowFrame& f = w.last();
  EXPECT_EQ(f.narrow, c.narrow);
  if (c.narrow) {
    // The toggle, the diff across the full width and no changes panel.
    EXPECT_FALSE(f.navigation_toggle.is_empty());
    EXPECT_FALSE(f.changes_panel_drawn);
    EXPECT_EQ(f.diff_panel.left, 0);
    EXPECT_EQ(f.diff_panel.right, c.width);
    // In the narrow layout no changes panel is drawn, so even a staged file's open control is
    // missing from the accessibility tree.
    EXPECT_EQ(w.control("git.change.open:Staged:src/render/scene.rs"), nullptr);
  } else {
    EXPECT_TRUE(f.navigation_toggle.is_empty());
    EXPECT_EQ(w.control("git.navigation-toggle"), nullptr);
    ASSERT_TRUE(f.changes_panel_drawn);
    // Rect is {left, top, right, bottom}: the docked panel runs from the bottom of the bar to the
    // bottom of the window, FLAP_WIDTH wide.
    EXPECT_EQ(f.changes_panel, (Rect{0, f.bar_height, FLAP_WIDTH, 800}));
    EXPECT_EQ(f.diff_panel.left, FLAP_WIDTH);
  }
}

INSTANTIATE_TEST_SUITE_P(Widths, BreakpointTest,
                         ::testing::Values(BreakpointCase{759, true}, BreakpointCase{760, false}));

// The panels screen at 500 wide is below the 760 breakpoint, yet it lays out wide with no toggle,
// and its branch rows are hit-tested.
TEST(WindowLayoutTest, BranchesScreenIsNeverNarrow) {
  auto app = testing::sample_app(env_of({{"GIT_CLIENT_SCREEN", "panels"}}));
  WindowDriver w(*app, 500, 700);
  const shell::Image img = w.frame();
  const WindowFrame& f = w.last();
  EXPECT_FALSE(f.narrow);
  EXPECT_TRUE(f.navigation_toggle.is_empty());
  EXPECT_FALSE(f.branches_hits.empty());
  // No scrim: the bar's corner shows the bar's own colour.
  expect_near(img.at(2, 2), shell::Theme::light().colors.surface, 1);
  // Escape has nothing to close here.
  EXPECT_FALSE(w.key(shell::Key::Escape));
}

// The window width, whether GIT_CLIENT_FLAP_OPEN is set, and the reveal the flap must have after
// the first frame.
struct FirstFrameCase {
  double width;
  bool flap_env;
  double reveal;
};

class FirstFrameTest : public ::testing::TestWithParam<FirstFrameCase> {};

// The first frame sets the flap at its target at once. Wide windows show it fully and narrow ones
// hide it unless the variable forces it open, and no animation is left running either way.
TEST_P(FirstFrameTest, FlapJumpsWithoutAnimation) {
  const FirstFrameCase c = GetParam();
  auto app = testing::sample_app(c.flap_env ? env_of({{"GIT_CLIENT_FLAP_OPEN", "1"}}) : env_of({}));
  WindowDriver w(*app, c.width, 800);
  w.frame();
  EXPECT_EQ(app->state().flap.reveal(), c.reveal);
  EXPECT_FALSE(app->animating());
}

INSTANTIATE_TEST_SUITE_P(Starts, FirstFrameTest,
                         ::testing::Values(FirstFrameCase{1280, false, 1.0},
                                           FirstFrameCase{700, false, 0.0},
                                           FirstFrameCase{1280, true, 1.0},
                                           FirstFrameCase{700, true, 1.0}));

// The toggle records an explicit Open. Going wide clears it, so on returning to 700 the flap
// follows the narrow default and closes, easing back to reveal 0.
TEST(WindowLayoutTest, CrossingTheBreakpointClearsTheExplicitChoice) {
  auto app = testing::sample_app();
  WindowDriver w(*app, 700, 800);
  w.frame();
  w.click(w.last().navigation_toggle);
  EXPECT_EQ(app->state().flap.explicit_choice(), shell::FlapChoice::Open);
  w.settle();
  EXPECT_EQ(app->state().flap.reveal(), 1.0);

  w.resize(900, 800);
  w.frame();
  EXPECT_EQ(app->state().flap.explicit_choice(), shell::FlapChoice::None);
  w.resize(700, 800);
  w.frame();
  EXPECT_FALSE(app->state().flap.is_open());
  w.settle();
  EXPECT_EQ(app->state().flap.reveal(), 0.0);
  EXPECT_FALSE(w.last().changes_panel_drawn);
}

// The pixel (695, 2) lies in the bar near the right edge of the 700-wide window, outside the flap,
// so it shows the surface colour with or without the scrim over it.
TEST(WindowLayoutTest, ScrimFollowsTheRevealAndLongPausesAreCapped) {
  auto app = testing::sample_app();
  WindowDriver w(*app, 700, 800);
  const shell::Color surface = shell::Theme::light().colors.surface;
  expect_near(w.frame().at(695, 2), surface, 1);  // closed: no scrim
  w.click(w.last().navigation_toggle);
  w.frame();  // no time has passed: nothing moves yet
  EXPECT_EQ(app->state().flap.reveal(), 0.0);

  // A five-second pause moves the flap as if 0.1 s had passed.
  w.wait(5);
  shell::Image img = w.frame();
  const double reveal = app->state().flap.reveal();
  EXPECT_NEAR(reveal, 1 - std::exp(-FLAP_EASE * FLAP_DT_CAP), 1e-9);
  // A tolerance of 2 covers the two roundings, in dimmed() and in the blend.
  expect_near(img.at(695, 2), dimmed(surface, SCRIM_ALPHA * reveal), 2);
  EXPECT_TRUE(app->animating());

  // Twenty more frames 0.1 s apart must bring the reveal to exactly 1.0 and stop the animation;
  // the scrim then has its full SCRIM_ALPHA.
  for (int i = 0; i < 20; ++i) {
    w.wait(0.1);
    img = w.frame();
  }
  EXPECT_EQ(app->state().flap.reveal(), 1.0);
  EXPECT_FALSE(app->animating());
  expect_near(img.at(695, 2), dimmed(surface, SCRIM_ALPHA), 2);
  // The flap lies at the left edge, fully on screen, above the scrim.
  EXPECT_EQ(w.last().changes_panel, (Rect{0, w.last().bar_height, FLAP_WIDTH, 800}));
}

// One window width and the number of rows the top bar must take at it.
struct BarCase {
  double width;
  int rows;
};

class TopBarRowsTest : public ::testing::TestWithParam<BarCase> {};

TEST_P(TopBarRowsTest, RowsAndHeight) {
  const BarCase c = GetParam();
  auto app = testing::sample_app();
  WindowDriver w(*app, c.width, 800);
  w.frame();
  const WindowFrame& f = w.last();
  const TopBarMetrics m = metrics();
  ASSERT_EQ(f.bar_rows, c.rows);
  // The expected bar height by row count: one row is first_row, two add further_row, and three are
  // 2 × first_row + further_row.
  const double want = c.rows == 1   ? m.first_row
                      : c.rows == 2 ? m.first_row + m.further_row
                                    : 2 * m.first_row + m.further_row;
  EXPECT_DOUBLE_EQ(f.bar_height, want);
  EXPECT_DOUBLE_EQ(f.screen_area.top, want);
  // Every control is K high; the tools end 20 from the right.
  EXPECT_DOUBLE_EQ(f.syntax_toggle.height(), m.control);
  EXPECT_DOUBLE_EQ(f.syntax_toggle.right, c.width - 20);
  EXPECT_DOUBLE_EQ(f.diff_layout_switch.right, f.syntax_toggle.left - 12);
  // The view menu sits between the refresh button and the layout switch.
  EXPECT_DOUBLE_EQ(f.view_menu.button.right, f.diff_layout_switch.left - 12);
  EXPECT_DOUBLE_EQ(f.view_menu.button.height(), m.control);
  EXPECT_DOUBLE_EQ(f.refresh_button.right, f.view_menu.button.left - 12);
  EXPECT_DOUBLE_EQ(f.refresh_button.height(), m.control);
  ASSERT_EQ(f.tabs.size(), 3u);
  if (c.rows == 1) {
    // On a single row the tab group ends 24 left of the refresh button.
    EXPECT_DOUBLE_EQ(f.tab_group.right, f.refresh_button.left - 24);
  } else {
    // The tabs start a row of their own at L + 26.
    EXPECT_DOUBLE_EQ(f.tabs.front().rect.left, 26);
    EXPECT_GE(f.tabs.front().rect.top, m.first_row);
  }
  if (c.rows == 3) {
    EXPECT_GE(f.syntax_toggle.top, m.first_row + m.further_row);
  }
  // Below 420 the tabs use the compact margin: 16 instead of 28.
  shell::Raster raster(10, 10);
  const double label =
      raster.text()
          .measure_styled("History", shell::TextStyle::ui(13, shell::FontWeight::Semibold))
          .width;
  EXPECT_DOUBLE_EQ(f.tabs[1].rect.width(), label + (c.width < COMPACT_TABS_BELOW ? 16 : 28));
}

INSTANTIATE_TEST_SUITE_P(Widths, TopBarRowsTest,
                         ::testing::Values(BarCase{1280, 1}, BarCase{700, 2}, BarCase{340, 3}));

TEST(WindowLayoutTest, HistoryListAndDetailPlacement) {
  auto app = testing::sample_app(env_of({{"GIT_CLIENT_SCREEN", "history"}}));
  WindowDriver w(*app, 1280, 800);
  w.frame();
  const WindowFrame& f = w.last();
  ASSERT_TRUE(f.history_list_drawn);
  // The list's right edge is 0.56 of the width, at least 420 and leaving at least 320 for the
  // detail: 0.56 × 1280 = 716.8, which lies between 420 and 960.
  EXPECT_DOUBLE_EQ(f.history_list.right, std::min(std::max(0.56 * 1280, 420.0), 1280.0 - 320));
  EXPECT_EQ(f.commit_detail, (Rect{f.history_list.right, f.bar_height, 1280, 800}));
  // Each commit in the snapshot gets one history row.
  EXPECT_EQ(f.history_rows.size(), app->state().snapshot.commits.size());

  // Narrow with the flap open: the detail fills the area, the list lies over it.
  auto narrow = testing::sample_app(
      env_of({{"GIT_CLIENT_SCREEN", "history"}, {"GIT_CLIENT_FLAP_OPEN", "1"}}));
  // At 700 wide with the flap forced open, the list is laid over the full-width detail instead of
  // sharing the width with it.
  WindowDriver n(*narrow, 700, 800);
  n.frame();
  EXPECT_EQ(n.last().commit_detail, (Rect{0, n.last().bar_height, 700, 800}));
  EXPECT_EQ(n.last().history_list, (Rect{0, n.last().bar_height, FLAP_WIDTH, 800}));
  EXPECT_TRUE(n.last().overlaid);
}

// The sample app gets no branch input. A real repository gets the placement from
// branch_input_placement, and the input's own rect matches it, so clicks and typing land where it
// is drawn.
TEST(WindowLayoutTest, BranchInputOnlyWithARealRepository) {
  auto sample = testing::sample_app(env_of({{"GIT_CLIENT_SCREEN", "panels"}}));
  WindowDriver s(*sample, 1280, 800);
  s.frame();
  EXPECT_TRUE(s.last().branch_input.is_empty());
  EXPECT_EQ(s.control("git.new-branch-name"), nullptr);

  testing_support::TestRepo repo;
  repo.commit_files({{"a.txt", "a\n"}}, "initial");
  auto app = testing::app_for_repo(repo, env_of({{"GIT_CLIENT_SCREEN", "panels"}}));
  WindowDriver w(*app, 1280, 800);
  w.frame();
  const auto placed = branch_input_placement(w.last().screen_area);
  ASSERT_TRUE(placed);
  EXPECT_EQ(w.last().branch_input, placed->input);
  EXPECT_EQ(w.last().branch_button, placed->button);
  EXPECT_EQ(app->state().branch_input.rect(), placed->input);
  // The button is disabled until a name is typed.
  ASSERT_NE(w.control("git.create-branch"), nullptr);
  EXPECT_TRUE(w.control("git.create-branch")->disabled);
}

// The app starts with an empty snapshot and no repository, showing the empty state with its path
// input and open button.
TEST(WindowLayoutTest, EmptyStateOpenIsDisabledWhileThePathIsBlank) {
  testing_support::TestRepo repo;
  repo.commit_files({{"a.txt", "a\n"}}, "initial");
  auto app = std::make_unique<GitClientApp>(LoadedSnapshot{}, testing::english(), env_of({}));
  app->set_no_repository(true);
  WindowDriver w(*app, 1280, 800);

  // A path of spaces alone counts as blank: the button is disabled, and clicking it only sets the
  // error.
  app->state().path_input.set_text("   ");
  w.frame();
  const WindowFrame& f = w.last();
  EXPECT_DOUBLE_EQ(f.open_button.width(), 92);
  EXPECT_DOUBLE_EQ(f.open_button.left, f.path_input.right + 10);
  EXPECT_DOUBLE_EQ(f.open_button.height(), 40);
  ASSERT_NE(w.control("git.open-repository"), nullptr);
  EXPECT_TRUE(w.control("git.open-repository")->disabled);
  // The click cannot open anything and says why.
  w.click(f.open_button);
  EXPECT_EQ(app->state().status_error, "repository path cannot be empty");
  EXPECT_TRUE(app->state().no_repository);

  // A path without a repository: the error line in the danger colour.
  app->state().path_input.set_text("/nonexistent/place");
  shell::Image img = w.frame();
  EXPECT_FALSE(w.control("git.open-repository")->disabled);
  w.click(w.last().open_button);
  EXPECT_EQ(app->state().status_error, "No git repository at /nonexistent/place");
  img = w.frame();
  const shell::Color danger = shell::Theme::light().colors.danger;
  bool red = false;
  // A 20-pixel band from 56 to 76 below the input's top is scanned for any pixel within 30 per
  // channel of the danger colour; the loops stop at the first match.
  const Rect line{w.last().path_input.left, w.last().path_input.top + 56,
                  w.last().open_button.right, w.last().path_input.top + 76};
  for (int y = static_cast<int>(line.top); y < line.bottom && !red; ++y) {
    for (int x = static_cast<int>(line.left); x < line.right && !red; ++x) {
      const shell::Color p = img.at(x, y);
      red = std::abs(p.r - danger.r) < 30 && std::abs(p.g - danger.g) < 30 &&
            std::abs(p.b - danger.b) < 30;
    }
  }
  EXPECT_TRUE(red) << "no error line below the input";

  // Typing a real path into the input and pressing Enter opens it.
  w.click(w.last().path_input);
  EXPECT_EQ(app->state().focus, Focus::Path);
  app->state().path_input.set_text(repo.str());
  w.key(shell::Key::Enter);
  EXPECT_FALSE(app->state().no_repository);
  EXPECT_FALSE(app->state().status_error);
  EXPECT_EQ(app->state().snapshot.name, repo.path().filename().string());
  w.frame();
  EXPECT_NE(w.control("git.screen.changes"), nullptr);
}

// One modified, unstaged file gives the singular wording.
TEST(WindowLayoutTest, StatusLineCountsEveryListing) {
  testing_support::TestRepo repo;
  repo.commit_files({{"a.txt", "one\n"}}, "initial");
  repo.write("a.txt", "two\n");
  auto app = testing::app_for_repo(repo);
  WindowDriver w(*app, 1280, 800);
  w.frame();
  ASSERT_NE(w.control("git.status"), nullptr);
  EXPECT_EQ(w.control("git.status")->name, "1 pending change");

  // Staged and changed again: listed twice, counted once, as `git status`
  // lists it once.
  repo.git({"add", "a.txt"});
  repo.write("a.txt", "three\n");
  repo.write("b.txt", "new\n");
  app->reload();
  w.frame();
  // a.txt sits in both the staged and the unstaged list, and b.txt is untracked; the count is 2,
  // one for each path.
  EXPECT_EQ(w.control("git.status")->name, "2 pending changes");
  EXPECT_EQ(repo.git({"status", "--porcelain"}), "MM a.txt\n?? b.txt\n");
  EXPECT_EQ(app->state().snapshot.staged.size(), 1u);
  EXPECT_EQ(app->state().snapshot.unstaged.size(), 1u);

  // An error replaces the count until the next successful operation.
  app->state().status_error = "file is no longer staged";
  w.frame();
  EXPECT_EQ(w.control("git.status")->name, "file is no longer staged");
  const TopBarMetrics m = metrics();
  EXPECT_DOUBLE_EQ(w.control("git.status")->bounds.height(), m.status_height);
}

TEST(WindowLayoutTest, StatusLineShowsTheRunningRemoteOperation) {
  testing_support::TestRepo repo;
  repo.commit_files({{"a.txt", "one\n"}}, "initial");
  auto app = testing::app_for_repo(repo);
  std::vector<RemoteJob> held;
  // The spawner keeps each job in `held` and never runs it, so the remote operation stays in
  // progress until the test sends a result through the job's sender.
  app->set_remote_spawner([&held](RemoteJob job) {
    held.push_back(std::move(job));
    return Status{};
  });
  // The earlier error is set before the operation starts; the status line must show the running
  // operation instead of it.
  app->state().status_error = "an earlier failure";
  ASSERT_FALSE(app->start_remote(RemoteKind::Fetch, std::nullopt, std::nullopt));
  WindowDriver w(*app, 1280, 800);
  w.frame();
  EXPECT_EQ(w.control("git.status")->name, "Working with remote…");
}

// After a remote operation succeeds the status line says what it did, until
// the next operation.
TEST(WindowLayoutTest, StatusLineSaysWhatTheRemoteOperationDid) {
  testing_support::TestRepo repo;
  repo.commit_files({{"a.txt", "one\n"}}, "initial");
  auto app = testing::app_for_repo(repo);
  std::vector<RemoteJob> held;
  app->set_remote_spawner([&held](RemoteJob job) {
    held.push_back(std::move(job));
    return Status{};
  });
  WindowDriver w(*app, 1280, 800);
  ASSERT_FALSE(app->start_remote(RemoteKind::Fetch, std::nullopt, std::nullopt));
  // Sending no error with a message marks success; poll_remote takes the result, and the message
  // replaces the status text.
  held.back().sender.send(std::nullopt, "Fetched origin: 3 new commits on main");
  app->poll_remote();
  w.frame();
  EXPECT_EQ(w.control("git.status")->name, "Fetched origin: 3 new commits on main");

  ASSERT_FALSE(app->start_remote(RemoteKind::Push, std::nullopt, std::nullopt));
  w.frame();
  EXPECT_EQ(w.control("git.status")->name, "Working with remote…");
  // Sending an error string marks failure, and the status line shows that text in place of the
  // running message.
  held.back().sender.send(std::string("git push origin main: rejected"));
  app->poll_remote();
  w.frame();
  EXPECT_EQ(w.control("git.status")->name, "git push origin main: rejected");
}

}  // namespace
}  // namespace gitclient
