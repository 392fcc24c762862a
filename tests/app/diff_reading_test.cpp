// Reading the diff from the window: the view menu's "Wrap long lines" and
// "Show whitespace" by pointer, keyboard and automation, stored in the
// document store, and the diff's sideways scrolling by Shift+wheel, a
// sideways wheel and the arrow keys.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "app/settings.h"
#include "app_fixture.h"
#include "draw/view_menu.h"
#include "window_driver.h"

namespace gitclient {
namespace {

using shell::Key;

// a.txt: two hunks far apart, the first adding a 600-character line.
void make_long_line_change(testing_support::TestRepo& repo) {
  std::string before;
  for (int i = 0; i < 40; ++i) before += "line " + std::to_string(i) + "\n";
  repo.commit_files({{"a.txt", before}}, "initial");
  std::string after;
  for (int i = 0; i < 40; ++i) {
    after += "line " + std::to_string(i) + "\n";
    if (i == 1) after += "\t" + std::string(600, 'x') + "\n";
  }
  after += "tail\n";
  repo.write("a.txt", after);
}

bool stored(shell::State& state, const char* key) {
  const auto& settings = state.document().root()["settings"];
  return settings.contains(key) && settings[key].is_boolean() && settings[key].template get<bool>();
}

TEST(DiffReadingWindowTest, TheViewMenuFlipsWrappingAndWhitespaceAndStoresThem) {
  testing_support::TestRepo repo;
  make_long_line_change(repo);
  auto app = testing::app_for_repo(repo);
  app->select_change(ChangeArea::Unstaged, 0);
  testing::WindowDriver w(*app, 1280, 800);
  register_actions(w.action_registry());
  w.frame();
  const double flat_height = w.last().diff_content_height;
  const shell::AccessNode* second_hunk = w.control("git.hunk:1:Toggle");
  ASSERT_NE(second_hunk, nullptr);
  const double flat_hunk_top = second_hunk->bounds.top;

  // The menu's button; its entries only while it is open.
  const shell::AccessNode* button = w.control(ID_VIEW_MENU);
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->name, "View");
  EXPECT_EQ(w.control(ID_VIEW_WRAP_LINES), nullptr);

  // Pointer: open, flip wrapping.
  w.click(ID_VIEW_MENU);
  w.frame();
  const shell::AccessNode* wrap = w.control(ID_VIEW_WRAP_LINES);
  ASSERT_NE(wrap, nullptr);
  EXPECT_EQ(wrap->name, "Wrap long lines");
  EXPECT_FALSE(wrap->selected);
  ASSERT_NE(w.control(ID_VIEW_SHOW_WHITESPACE), nullptr);
  EXPECT_EQ(w.control(ID_VIEW_SHOW_WHITESPACE)->name, "Show whitespace");
  w.click(ID_VIEW_WRAP_LINES);
  w.frame();
  EXPECT_TRUE(app->state().view.wrap_lines);
  EXPECT_TRUE(stored(w.shell_state(), "wrap_lines"));
  EXPECT_TRUE(w.control(ID_VIEW_WRAP_LINES)->selected);
  // The long line now takes several rows: the scroll range and the second
  // hunk's button (in the automation tree too) follow them.
  EXPECT_GT(w.last().diff_content_height, flat_height + 3 * 18);
  ASSERT_NE(w.control("git.hunk:1:Toggle"), nullptr);
  EXPECT_GT(w.control("git.hunk:1:Toggle")->bounds.top, flat_hunk_top + 3 * 18);
  // A click beside the list closes it.
  w.click(shell::Point{700, 500});
  w.frame();
  EXPECT_EQ(w.control(ID_VIEW_WRAP_LINES), nullptr);
  EXPECT_TRUE(app->state().view.wrap_lines);

  // Keyboard: "v" opens, the arrow moves to "Show whitespace", Enter flips
  // it, Escape closes.
  EXPECT_TRUE(w.type("v"));
  w.frame();
  EXPECT_TRUE(app->state().view_menu.open);
  w.key(Key::ArrowDown);
  w.key(Key::Enter);
  w.frame();
  EXPECT_TRUE(app->state().view.show_whitespace);
  EXPECT_TRUE(stored(w.shell_state(), "show_whitespace"));
  EXPECT_TRUE(w.control(ID_VIEW_SHOW_WHITESPACE)->selected);
  w.key(Key::Escape);
  w.frame();
  EXPECT_FALSE(app->state().view_menu.open);
  // The store is what the next frames read: the settings stay.
  w.frame();
  EXPECT_TRUE(app->state().view.wrap_lines);
  EXPECT_TRUE(app->state().view.show_whitespace);

  // Automation reaches the entries with the menu closed.
  EXPECT_TRUE(app->perform_action(ID_VIEW_WRAP_LINES, shell::ActionRequest{}));
  EXPECT_TRUE(app->take_pending_invocation());
  EXPECT_FALSE(app->state().view.wrap_lines);

  // A tab width from the store changes the layout's columns.
  w.shell_state().document().root()["settings"]["tab_width"] = 8;
  w.frame();
  EXPECT_EQ(app->state().view.tab_width, 8);
  // Nothing of this touched the repository.
  EXPECT_EQ(repo.git({"status", "--porcelain"}), " M a.txt\n");
}

// Side by side, wrapping set in the document store: the long line's cell
// wraps at the right half's edge, and the scroll range, the hunk buttons,
// the rows lines are picked on and the sideways scrolling follow.
TEST(DiffReadingWindowTest, TheSideBySideLayoutWrapsEachHalf) {
  testing_support::TestRepo repo;
  make_long_line_change(repo);
  auto app = testing::app_for_repo(repo);
  app->select_change(ChangeArea::Unstaged, 0);
  testing::WindowDriver w(*app, 1280, 800);
  w.shell_state().document().root()["settings"]["diff_layout"] = "split";
  w.frame();
  ASSERT_TRUE(app->state().view.split);
  const double flat_height = w.last().diff_content_height;
  ASSERT_NE(w.control("git.hunk:1:Toggle"), nullptr);
  const double flat_hunk_top = w.control("git.hunk:1:Toggle")->bounds.top;
  ASSERT_GT(w.last().diff_hscroll_limit, 2000);

  w.shell_state().document().root()["settings"]["wrap_lines"] = true;
  w.frame();
  ASSERT_TRUE(app->state().view.wrap_lines);
  ASSERT_TRUE(app->state().view.split);
  const FileDiff& diff = *app->state().selected_diff();
  const shell::Rect body = w.last().diff_body;
  const double mid = body.left + body.width() / 2;
  // The long line (new line 3) shows in the right half only, on many rows.
  std::vector<shell::Rect> long_rows;
  for (const DiffRowHit& hit : w.last().diff_rows) {
    const DiffLine& line = diff.lines[hit.line];
    if (line.kind == DiffLineKind::Added && line.new_number == 3) long_rows.push_back(hit.rect);
  }
  ASSERT_GE(long_rows.size(), 6u);
  const double row_height = long_rows[0].height();
  for (const shell::Rect& r : long_rows) EXPECT_GE(r.left, mid - 0.5);
  const double extra = static_cast<double>(long_rows.size() - 1) * row_height;
  EXPECT_DOUBLE_EQ(w.last().diff_content_height, flat_height + extra);
  EXPECT_DOUBLE_EQ(w.control("git.hunk:1:Toggle")->bounds.top, flat_hunk_top + extra);
  EXPECT_EQ(w.last().diff_hscroll_limit, 0);

  // A click on the line's last row picks it.
  w.click(long_rows.back());
  w.frame();
  const shell::AccessNode* picked = w.control(ID_PICKED_LINES);
  ASSERT_NE(picked, nullptr);
  EXPECT_EQ(picked->name, "Picked lines +3");

  // Nothing to scroll sideways.
  shell::Event e;
  e.kind = shell::EventKind::Wheel;
  e.position = w.device(body.center());
  e.line_delta = shell::Point{-2, 0};
  w.send(e);
  EXPECT_EQ(app->state().diff_hscroll, 0);
  EXPECT_EQ(repo.git({"status", "--porcelain"}), " M a.txt\n");
}

TEST(DiffReadingWindowTest, TheDiffScrollsSidewaysByShiftWheelSidewaysWheelAndKeys) {
  testing_support::TestRepo repo;
  make_long_line_change(repo);
  repo.commit_files({{"b.txt", "b\n"}}, "second");
  repo.write("b.txt", "c\n");
  auto app = testing::app_for_repo(repo);
  app->select_change(ChangeArea::Unstaged, 0);
  ASSERT_EQ(app->state().selected_change()->path, "a.txt");
  testing::WindowDriver w(*app, 1280, 800);
  w.frame();
  const shell::Rect body = w.last().diff_body;
  const double limit = w.last().diff_hscroll_limit;
  ASSERT_GT(limit, 2000);

  // Shift with the wheel: a turn away from the user moves right.
  shell::Event e;
  e.kind = shell::EventKind::Wheel;
  e.position = w.device(body.center());
  e.line_delta = shell::Point{0, -3};
  e.modifiers.shift = true;
  EXPECT_TRUE(w.send(e));
  EXPECT_DOUBLE_EQ(app->state().diff_hscroll, 3 * 36);
  EXPECT_EQ(app->state().diff_scroll, 0);
  // A sideways wheel.
  e.modifiers.shift = false;
  e.line_delta = shell::Point{-2, 0};
  EXPECT_TRUE(w.send(e));
  EXPECT_DOUBLE_EQ(app->state().diff_hscroll, 5 * 36);
  EXPECT_EQ(app->state().diff_scroll, 0);
  // A plain wheel still scrolls down.
  e.line_delta = shell::Point{0, -1};
  EXPECT_TRUE(w.send(e));
  EXPECT_DOUBLE_EQ(app->state().diff_hscroll, 5 * 36);
  w.frame();

  // Keys once the diff was clicked.
  w.click(body.center());
  w.key(Key::ArrowRight);
  EXPECT_DOUBLE_EQ(app->state().diff_hscroll, 6 * 36);
  w.key(Key::ArrowLeft);
  w.key(Key::ArrowLeft);
  EXPECT_DOUBLE_EQ(app->state().diff_hscroll, 4 * 36);
  for (int i = 0; i < 200; ++i) w.key(Key::ArrowRight);
  EXPECT_DOUBLE_EQ(app->state().diff_hscroll, limit);  // stops at the end
  w.frame();

  // Another file starts at the left edge.
  app->select_change(ChangeArea::Unstaged, 1);
  EXPECT_EQ(app->state().diff_hscroll, 0);
  EXPECT_EQ(repo.git({"status", "--porcelain"}), " M a.txt\n M b.txt\n");
}

}  // namespace
}  // namespace gitclient
