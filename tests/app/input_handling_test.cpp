// Keys, clicks, wheel and semantic actions driven through the window's event
// path, checked against the application state and against git itself.
#include <gtest/gtest.h>

#include "app_fixture.h"
#include "window_driver.h"

namespace gitclient {
namespace {

using shell::Key;
using shell::Point;
using shell::Rect;
using testing::env_of;
using testing::WindowDriver;

// Finds the first button for hunk number `hunk` of the given kind (discard or stage) among the
// frame's buttons, or returns nullptr when none exists.
const HunkButton* hunk_button(const WindowFrame& f, std::size_t hunk, bool discard) {
  for (const HunkButton& b : f.hunk_buttons) {
    if (b.hunk == hunk && b.is_discard == discard) return &b;
  }
  return nullptr;
}

std::string twenty_lines(const std::string& second, const std::string& eighteenth) {
  std::string out;
  for (int i = 1; i <= 20; ++i) {
    out += i == 2 ? second : i == 18 ? eighteenth : "line " + std::to_string(i);
    out += "\n";
  }
  return out;
}

// A repository whose a.txt has two unstaged hunks (lines 2 and 18).
class TwoHunkRepo : public ::testing::Test {
 protected:
  void SetUp() override {
    repo.commit_files({{"a.txt", twenty_lines("line 2", "line 18")}}, "initial");
    repo.write("a.txt", twenty_lines("LINE TWO", "LINE EIGHTEEN"));
    app = testing::app_for_repo(repo);
    ASSERT_TRUE(app);
    window.emplace(*app, 1280, 800);
    window->frame();
  }
  WindowDriver& w() { return *window; }
  // A point in the changes panel that hits nothing.
  Point panel_blank() const {
    // A point 100 px in from the left edge and 10 px above the bottom of the changes list. With a
    // single changed file, no row or button lies there.
    const Rect& list = app->frame().changes_list;
    return Point{list.left + 100, list.bottom - 10};
  }

  testing_support::TestRepo repo;
  std::unique_ptr<GitClientApp> app;
  std::optional<WindowDriver> window;
};

struct DiscardCase {
  const char* name;
  // Each entry clicks either the discard-file button of the latest frame or the blank panel point.
  std::vector<const char*> clicks;  // "discard" or "elsewhere"
  bool discarded;
};

class DiscardFileTest : public TwoHunkRepo, public ::testing::WithParamInterface<DiscardCase> {};

TEST_P(DiscardFileTest, SecondClickDiscardsUnlessDisarmed) {
  const DiscardCase& c = GetParam();
  ASSERT_FALSE(w().last().discard_file_button.is_empty());
  for (const char* what : c.clicks) {
    if (std::string(what) == "discard") {
      w().click(w().last().discard_file_button);
    } else {
      w().click(panel_blank());
    }
    // A frame after every click refreshes the button rectangles used by the next click.
    w().frame();
  }
  // Empty porcelain output means nothing is changed, staged or untracked.
  const std::string status = repo.git({"status", "--porcelain=v2"});
  if (c.discarded) {
    EXPECT_EQ(status, "");
    EXPECT_EQ(repo.read("a.txt"), twenty_lines("line 2", "line 18"));
    // Once the discard has happened, no confirmation is left pending.
    EXPECT_EQ(app->state().pending, PendingConfirmation::none());
  } else {
    EXPECT_NE(status, "");
    EXPECT_EQ(repo.read("a.txt"), twenty_lines("LINE TWO", "LINE EIGHTEEN"));
  }
}

// Two discard clicks arm and then confirm. A click elsewhere in between disarms, so the third
// click only arms again. A single click only arms. The lambda turns each case's name into the
// test's suffix.
INSTANTIATE_TEST_SUITE_P(
    Sequences, DiscardFileTest,
    ::testing::Values(DiscardCase{"TwoClicks", {"discard", "discard"}, true},
                      DiscardCase{"DisarmedBetween", {"discard", "elsewhere", "discard"}, false},
                      DiscardCase{"OneClick", {"discard"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TwoHunkRepo, ArmedDiscardFileShowsItsConfirmationAndDisarmsElsewhere) {
  w().click(w().last().discard_file_button);
  // The first click only arms the discard; the file is untouched until a second click confirms it.
  EXPECT_TRUE(app->state().pending.is_discard_file());
  w().click(panel_blank());
  EXPECT_EQ(app->state().pending, PendingConfirmation::none());
}

TEST_F(TwoHunkRepo, DiscardHunkTwoAfterArmingHunkOneOnlyArmsHunkTwo) {
  ASSERT_NE(hunk_button(w().last(), 0, true), nullptr);
  ASSERT_NE(hunk_button(w().last(), 1, true), nullptr);
  w().click(hunk_button(w().last(), 0, true)->rect);
  EXPECT_EQ(app->state().pending, PendingConfirmation::discard_hunk(0));
  w().frame();
  // Clicking another hunk's discard button while hunk 0 is armed moves the arming to hunk 1
  // without discarding anything.
  w().click(hunk_button(w().last(), 1, true)->rect);
  EXPECT_EQ(app->state().pending, PendingConfirmation::discard_hunk(1));
  EXPECT_EQ(repo.read("a.txt"), twenty_lines("LINE TWO", "LINE EIGHTEEN"));

  w().frame();
  w().click(hunk_button(w().last(), 1, true)->rect);
  EXPECT_EQ(repo.read("a.txt"), twenty_lines("LINE TWO", "line 18"));
  const std::string diff = repo.git({"diff", "--unified=0"});
  EXPECT_NE(diff.find("+LINE TWO"), std::string::npos);
  EXPECT_EQ(diff.find("EIGHTEEN"), std::string::npos);
}

TEST_F(TwoHunkRepo, StageHunkButtonStagesThatHunkOnly) {
  w().click(hunk_button(w().last(), 1, false)->rect);
  const std::string cached = repo.git({"diff", "--cached", "--unified=0"});
  EXPECT_NE(cached.find("+LINE EIGHTEEN"), std::string::npos);
  EXPECT_EQ(cached.find("TWO"), std::string::npos);
  EXPECT_EQ(repo.git({"diff", "--unified=0"}).find("EIGHTEEN"), std::string::npos);
}

// The file changes after the diff was drawn (a third change above both
// hunks): the button of hunk 1 means the hunk the user saw, not hunk 1 of
// the new diff, so the click is refused and nothing moves.
TEST_F(TwoHunkRepo, HunkButtonsRefuseOnceTheFileChangedBehindTheView) {
  std::string changed = twenty_lines("LINE TWO", "LINE EIGHTEEN");
  changed.replace(changed.find("line 10\n"), 7, "LINE TEN");
  repo.write("a.txt", changed);
  // No frame is drawn first, so the click uses button rectangles from the diff as it was before
  // the file changed.
  w().click(hunk_button(w().last(), 1, false)->rect);
  ASSERT_TRUE(app->state().status_error.has_value());
  EXPECT_EQ(*app->state().status_error, "the file changed; look again");
  EXPECT_EQ(repo.git({"diff", "--cached"}), "");
  w().frame();
  w().click(hunk_button(w().last(), 1, true)->rect);
  w().frame();
  // Discard needs two clicks, one to arm and one to confirm. Both are refused the same way and the
  // file keeps all three changes.
  w().click(hunk_button(w().last(), 1, true)->rect);
  EXPECT_EQ(*app->state().status_error, "the file changed; look again");
  EXPECT_EQ(repo.read("a.txt"), changed);
}

TEST_F(TwoHunkRepo, HoveringMarksTheHunkUnderThePointer) {
  const HunkButton* b = hunk_button(w().last(), 1, true);
  // move_to returns true when the pointer lands on hunk 1's button. Moving to (5, 5), over no
  // hunk, clears hovered_hunk.
  EXPECT_TRUE(w().move_to(b->rect.center()));
  EXPECT_EQ(app->state().hovered_hunk, 1u);
  w().move_to(Point{5, 5});
  EXPECT_FALSE(app->state().hovered_hunk);
}

TEST_F(TwoHunkRepo, RowButtonStagesAndCommitViaCtrlEnter) {
  // Each row's stage control has an id made of the action, the list and the path.
  const shell::AccessNode* stage = w().control("git.change.Stage:Unstaged:a.txt");
  ASSERT_NE(stage, nullptr);
  w().click(stage->bounds);
  EXPECT_EQ(repo.git({"diff", "--cached", "--name-only"}), "a.txt\n");
  w().frame();

  w().click(w().last().message_input);
  EXPECT_EQ(app->state().focus, Focus::Commit);
  for (const char* ch : {"S", "h", "o", "u", "t"}) w().type(ch);
  EXPECT_EQ(app->state().commit_input.text(), "Shout");
  // Enter breaks the line; Ctrl+Enter commits the whole text.
  w().key(Key::Enter);
  w().key(Key::Enter);
  for (const char* ch : {"B", "o", "d", "y"}) w().type(ch);
  // Nothing is committed yet: plain Enter never commits.
  EXPECT_EQ(repo.git({"log", "-1", "--format=%s"}), "initial\n");
  shell::Modifiers ctrl;
  ctrl.ctrl = true;
  w().key(Key::Enter, ctrl);
  // Waits for the commit to finish before checking git.
  w().finish_commit();
  EXPECT_EQ(repo.git({"log", "-1", "--format=%B"}), "Shout\n\nBody\n");
  EXPECT_EQ(repo.git({"status", "--porcelain=v2"}), "");
  // After a commit the app shows history with the new commit (row 0) selected, drops focus and
  // empties the message.
  EXPECT_EQ(app->state().screen, Screen::History);
  EXPECT_EQ(app->state().selected_commit, 0u);
  EXPECT_EQ(app->state().focus, Focus::None);
  EXPECT_EQ(app->state().commit_input.text(), "");
}

struct ArrowCase {
  // nullopt means nothing is selected before the key is pressed.
  std::optional<ChangeArea> area;
  std::size_t index;
  Key key;
  ChangeArea want_area;
  std::size_t want_index;
};

class ArrowKeysTest : public ::testing::TestWithParam<ArrowCase> {};

// The sample lists 3 staged, 3 unstaged and 2 untracked changes.
TEST_P(ArrowKeysTest, MoveThroughTheRunOfChanges) {
  const ArrowCase c = GetParam();
  auto app = testing::sample_app();
  WindowDriver w(*app, 1280, 800);
  w.frame();
  app->state().selected_area = c.area;
  app->state().selected_index = c.index;
  // A non-zero diff scroll lets the test check that moving the selection resets it to 0.
  app->state().diff_scroll = 50;
  EXPECT_TRUE(w.key(c.key));
  EXPECT_EQ(app->state().selected_area, c.want_area);
  EXPECT_EQ(app->state().selected_index, c.want_index);
  EXPECT_EQ(app->state().diff_scroll, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Moves, ArrowKeysTest,
    ::testing::Values(ArrowCase{std::nullopt, 0, Key::ArrowDown, ChangeArea::Staged, 1},
                      ArrowCase{ChangeArea::Staged, 2, Key::ArrowDown, ChangeArea::Unstaged, 0},
                      ArrowCase{ChangeArea::Unstaged, 0, Key::ArrowUp, ChangeArea::Staged, 2},
                      ArrowCase{ChangeArea::Untracked, 1, Key::ArrowDown, ChangeArea::Untracked, 1},
                      ArrowCase{ChangeArea::Staged, 0, Key::ArrowUp, ChangeArea::Staged, 0}));

TEST(InputHandlingTest, ArrowKeysOnTheHistoryScreenStayInsideTheRows) {
  auto app = testing::sample_app(env_of({{"GIT_CLIENT_SCREEN", "history"}}));
  WindowDriver w(*app, 1280, 800);
  w.frame();
  const std::size_t last = app->state().snapshot.commits.size() - 1;
  app->state().detail_scroll = 40;
  // Up on the first row stays at 0. Down moves to row 1 and resets the detail scroll. Any number
  // of further Downs stops at the last commit.
  w.key(Key::ArrowUp);
  EXPECT_EQ(app->state().selected_commit, 0u);
  w.key(Key::ArrowDown);
  EXPECT_EQ(app->state().selected_commit, 1u);
  EXPECT_EQ(app->state().detail_scroll, 0);
  for (std::size_t i = 0; i < last + 3; ++i) w.key(Key::ArrowDown);
  EXPECT_EQ(app->state().selected_commit, last);
}

TEST(InputHandlingTest, DigitsSwitchScreensOnlyWithoutFocus) {
  auto app = testing::sample_app();
  WindowDriver w(*app, 1280, 800);
  w.frame();
  EXPECT_TRUE(w.type("2"));
  EXPECT_EQ(app->state().screen, Screen::History);
  // With nothing focused, typing 1, 2 or 3 switches to Changes, History or Branches.
  w.type("3");
  EXPECT_EQ(app->state().screen, Screen::Branches);
  w.type("1");
  EXPECT_EQ(app->state().screen, Screen::Changes);
  w.frame();

  w.click(w.last().message_input);
  ASSERT_EQ(app->state().focus, Focus::Commit);
  // With the commit message focused, digits are typed into the message and the screen stays put.
  w.type("2");
  EXPECT_EQ(app->state().commit_input.text(), "2");
  EXPECT_EQ(app->state().screen, Screen::Changes);
  w.key(Key::Escape);
  EXPECT_EQ(app->state().focus, Focus::None);
  // Once Escape clears focus, an unbound character such as "x" is not handled, while "d" toggles
  // the split diff.
  EXPECT_FALSE(w.type("x"));
  w.type("d");
  EXPECT_TRUE(app->state().view.split);
}

TEST(InputHandlingTest, OverlaidFlapSwallowsCharactersAndEscapeClosesIt) {
  auto app = testing::sample_app(env_of({{"GIT_CLIENT_FLAP_OPEN", "1"}}));
  WindowDriver w(*app, 700, 800);
  w.frame();
  ASSERT_TRUE(w.last().overlaid);
  // At 700 px wide the open flap overlays the content. Characters are reported handled but change
  // nothing: the split stays off and the screen stays Changes.
  EXPECT_TRUE(w.type("d"));
  EXPECT_TRUE(w.type("2"));
  EXPECT_FALSE(app->state().view.split);
  EXPECT_EQ(app->state().screen, Screen::Changes);
  // Arrows still act while overlaid.
  w.key(Key::ArrowDown);
  EXPECT_EQ(app->state().selected_index, 1u);

  // Escape closes the flap, after which "d" works as a shortcut again.
  EXPECT_TRUE(w.key(Key::Escape));
  EXPECT_FALSE(app->state().flap.is_open());
  w.type("d");
  EXPECT_TRUE(app->state().view.split);
}

TEST(InputHandlingTest, NarrowClickRouting) {
  auto app = testing::sample_app(env_of({{"GIT_CLIENT_FLAP_OPEN", "1"}}));
  WindowDriver w(*app, 700, 800);
  w.frame();
  // The tabs lie under the scrim: a click there does nothing.
  ASSERT_EQ(w.last().tabs.size(), 3u);
  w.click(w.last().tabs[1].rect);
  EXPECT_EQ(app->state().screen, Screen::Changes);
  EXPECT_TRUE(app->state().flap.is_open());
  // A row inside the flap still selects.
  const shell::AccessNode* row = w.control("git.change.open:Unstaged:src/app.rs");
  ASSERT_NE(row, nullptr);
  w.click(row->bounds);
  EXPECT_EQ(app->state().selected_area, ChangeArea::Unstaged);
  EXPECT_EQ(app->state().selected_index, 0u);
  // Right of the flap closes it; the toggle opens it again.
  w.click(Point{500, 500});
  EXPECT_FALSE(app->state().flap.is_open());
  w.frame();
  // A frame is drawn first so the toggle control comes from the layout without the flap.
  w.click("git.navigation-toggle");
  EXPECT_TRUE(app->state().flap.is_open());
}

TEST(InputHandlingTest, PositionsAreDividedByTheScale) {
  auto app = testing::sample_app();
  WindowDriver w(*app, 1280, 800);
  w.set_scale(2);
  // At scale 2 the rendered image is twice the logical width: 1280 gives 2560.
  const shell::Image img = w.frame();
  EXPECT_EQ(img.width, 2560);
  ASSERT_EQ(w.last().tabs.size(), 3u);
  // The tab's logical centre, sent in device pixels.
  w.click(w.last().tabs[2].rect);
  EXPECT_EQ(app->state().screen, Screen::Branches);
  w.frame();
  w.move_to(w.control("git.remote.push")->bounds.center());
  // Header buttons are counted from fetch (0), so the push button is 2. The stored pointer is in
  // logical coordinates, equal to the control's centre.
  EXPECT_EQ(app->state().hovered_header_button, 2);
  EXPECT_EQ(app->state().pointer.x, w.control("git.remote.push")->bounds.center().x);
}

TEST(InputHandlingTest, WheelLinesAndRanges) {
  testing_support::TestRepo repo;
  repo.commit_files({{"long.txt", "start\n"}}, "initial");
  std::string body;
  // A 300-row diff and 40 untracked files make both the diff and the list taller than their panes.
  for (int i = 0; i < 300; ++i) body += "row " + std::to_string(i) + "\n";
  repo.write("long.txt", body);
  for (int i = 0; i < 40; ++i) repo.write("new" + std::to_string(i) + ".txt", "x\n");
  auto app = testing::app_for_repo(repo);
  WindowDriver w(*app, 1280, 800);
  w.frame();
  const Point in_diff{900, 500};
  const Point in_list{100, 200};

  // One line of wheel down scrolls 36 px. Five lines back would go below zero, so the scroll
  // clamps at 0.
  EXPECT_TRUE(w.wheel_lines(in_diff, -1));
  EXPECT_EQ(app->state().diff_scroll, 36);
  w.wheel_lines(in_diff, 5);
  EXPECT_EQ(app->state().diff_scroll, 0);
  // A huge delta clamps at content height minus visible height, where the last line sits at the
  // bottom.
  w.wheel_lines(in_diff, -1000);
  const WindowFrame& f = w.last();
  EXPECT_GT(f.diff_content_height, f.diff_body.height());
  EXPECT_DOUBLE_EQ(app->state().diff_scroll, f.diff_content_height - f.diff_body.height());

  w.wheel_lines(in_list, -1);
  EXPECT_EQ(app->state().list_scroll, 36);
  w.wheel_lines(in_list, 3);
  EXPECT_EQ(app->state().list_scroll, 0);
  // The list stops where its last row is at the bottom.
  w.wheel_lines(in_list, -1000);
  EXPECT_GT(f.changes_list_content_height, f.changes_list.height());
  EXPECT_DOUBLE_EQ(app->state().list_scroll,
                   f.changes_list_content_height - f.changes_list.height());

  // Pixel deltas are taken as they come.
  shell::Event e;
  e.kind = shell::EventKind::Wheel;
  e.position = in_diff;
  e.has_pixel_delta = true;
  // A pixel delta of -10 scrolls by exactly 10 px, with no per-line multiplier.
  e.pixel_delta = Point{0, -10};
  app->state().diff_scroll = 0;
  w.send(e);
  EXPECT_EQ(app->state().diff_scroll, 10);
}

TEST(InputHandlingTest, SamplePullAndPushOnlyPretend) {
  auto app = testing::sample_app(env_of({{"GIT_CLIENT_SCREEN", "panels"}}));
  WindowDriver w(*app, 1280, 800);
  BranchInfo& current = app->state().snapshot.branches.front();
  ASSERT_TRUE(current.is_current);
  // Setting behind to 3 gives the pretend pull something to clear, while ahead stays above zero
  // for the push.
  current.behind = 3;
  ASSERT_GT(current.ahead, 0u);
  w.frame();
  w.click("git.remote.pull");
  EXPECT_EQ(app->state().snapshot.branches.front().behind, 0u);
  EXPECT_GT(app->state().snapshot.branches.front().ahead, 0u);
  w.click("git.remote.push");
  EXPECT_EQ(app->state().snapshot.branches.front().ahead, 0u);
  w.click("git.remote.fetch");
  // In the sample app a fetch starts no remote operation and reports no error.
  EXPECT_FALSE(app->remote());
  EXPECT_FALSE(app->state().status_error);

  // Hovering a header button marks it for drawing.
  w.move_to(w.control("git.remote.fetch")->bounds.center());
  EXPECT_EQ(app->state().hovered_header_button, 0);
}

TEST(InputHandlingTest, BranchInputCreatesAndRowsCheckOutAndDelete) {
  testing_support::TestRepo repo;
  repo.commit_files({{"a.txt", "a\n"}}, "initial");
  auto app = testing::app_for_repo(repo, env_of({{"GIT_CLIENT_SCREEN", "panels"}}));
  WindowDriver w(*app, 1280, 800);
  w.frame();

  w.click(w.last().branch_input);
  ASSERT_EQ(app->state().focus, Focus::Branch);
  w.type("topic");
  // While the branch input has focus, "3" is typed into the name, so the branch becomes "topic3".
  w.type("3");  // typed, not a screen switch
  EXPECT_EQ(app->state().screen, Screen::Branches);
  w.frame();
  w.click("git.create-branch");
  // Creating the branch also checks it out, and the input is emptied afterwards.
  EXPECT_EQ(repo.git({"rev-parse", "--abbrev-ref", "HEAD"}), "topic3\n");
  EXPECT_EQ(app->state().branch_input.text(), "");

  w.frame();
  w.click("git.branch.checkout:main");
  EXPECT_EQ(repo.git({"rev-parse", "--abbrev-ref", "HEAD"}), "main\n");
  w.frame();
  // topic3 can be deleted because main is checked out again first.
  w.click("git.branch.delete:topic3");
  EXPECT_EQ(repo.git({"branch", "--list", "topic3"}), "");
  EXPECT_FALSE(app->state().status_error);
}

TEST(InputHandlingTest, PerformActionFocusesInputsAndClicksControls) {
  auto app = testing::sample_app();
  WindowDriver w(*app, 1280, 800);
  w.frame();
  // SetValue on the message both sets its text and gives it focus.
  EXPECT_TRUE(app->perform_action("git.commit-message",
                                  shell::ActionRequest{shell::SemanticAction::SetValue, "Hello"}));
  EXPECT_EQ(app->state().commit_input.text(), "Hello");
  EXPECT_EQ(app->state().focus, Focus::Commit);

  // A plain request on a screen tab switches screens and drops focus. Asking the tab for focus, or
  // acting on an unknown id, returns false.
  EXPECT_TRUE(app->perform_action("git.screen.history", shell::ActionRequest{}));
  EXPECT_EQ(app->state().screen, Screen::History);
  EXPECT_EQ(app->state().focus, Focus::None);
  EXPECT_FALSE(app->perform_action("git.screen.history",
                                   shell::ActionRequest{shell::SemanticAction::Focus, ""}));
  EXPECT_FALSE(app->perform_action("git.no-such-control", shell::ActionRequest{}));

  w.frame();
  EXPECT_TRUE(app->perform_action("git.diff-layout", shell::ActionRequest{}));
  EXPECT_TRUE(app->state().view.split);
  EXPECT_TRUE(app->perform_action("git.syntax-highlight", shell::ActionRequest{}));
  EXPECT_FALSE(app->state().view.syntax_highlight);
  // Both switches were recorded as user actions.
  EXPECT_TRUE(app->take_pending_invocation());
}

}  // namespace
}  // namespace gitclient
