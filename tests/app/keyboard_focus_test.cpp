// Keyboard focus in the window: Tab and Shift+Tab walk every enabled
// control of a screen in reading order, the focused one wears a ring that
// stands out from what surrounds it in every theme, and Space or Enter
// presses it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "shell/contrast.h"
#include "shell/surface.h"
#include "window_driver.h"

namespace gitclient {
namespace {

using shell::Key;
using shell::Rect;
using shell::ThemeKind;
using testing::WindowDriver;

const shell::AccessNode* find_any(const std::vector<shell::AccessNode>& nodes,
                                  const std::string& id) {
  for (const shell::AccessNode& n : nodes) {
    if (n.id == id) return &n;
    if (const shell::AccessNode* c = find_any(n.children, id)) return c;
  }
  return nullptr;
}

struct ScreenCase {
  const char* name;
  const char* key;  // typed to show the screen
};
constexpr ScreenCase kScreens[] = {{"changes", "1"}, {"history", "2"}, {"branches", "3"}};

// Reading order: a control never comes after one that lies wholly below it
// in the same column, and the top bar comes before everything under it.
void expect_reading_order(const GitClientApp& app, const std::vector<std::string>& order) {
  const WindowFrame& f = app.frame();
  bool left_bar = false;
  for (std::size_t i = 0; i < order.size(); ++i) {
    const shell::AccessNode* n = find_any(f.controls, order[i]);
    ASSERT_NE(n, nullptr) << order[i];
    const bool in_bar = n->bounds.bottom <= f.bar_height + 0.5;
    if (!in_bar) left_bar = true;
    EXPECT_FALSE(left_bar && in_bar) << order[i] << " of the top bar comes after the content";
    for (std::size_t j = i + 1; j < order.size(); ++j) {
      const shell::AccessNode* later = find_any(f.controls, order[j]);
      const bool same_column =
          later->bounds.left < n->bounds.right && n->bounds.left < later->bounds.right;
      EXPECT_FALSE(same_column && later->bounds.bottom <= n->bounds.top)
          << order[j] << " (above) comes after " << order[i];
    }
  }
}

TEST(KeyboardFocus, TabWalksEveryControlInReadingOrderAndShiftTabWalksBack) {
  for (const ScreenCase& screen : kScreens) {
    SCOPED_TRACE(screen.name);
    auto app = testing::sample_app();
    WindowDriver w(*app, 1280, 800);
    w.settle();
    w.type(screen.key);
    w.frame();
    const std::vector<std::string> order = app->focus_order();
    ASSERT_GT(order.size(), 5u);
    expect_reading_order(*app, order);
    EXPECT_EQ(app->focused_control(), "");
    for (const std::string& id : order) {
      w.key(Key::Tab);
      w.frame();
      EXPECT_EQ(app->focused_control(), id);
      const shell::AccessNode* node = find_any(w.last().controls, id);
      ASSERT_NE(node, nullptr) << id;
      EXPECT_TRUE(node->focused) << id;
      EXPECT_FALSE(w.last().focus_ring.is_empty()) << id;
      EXPECT_TRUE(w.last().focus_ring.contains(node->bounds.center())) << id;
    }
    // Round the end back to the first, and Shift+Tab back to the last.
    w.key(Key::Tab);
    w.frame();
    EXPECT_EQ(app->focused_control(), order.front());
    w.key(Key::Tab, shell::Modifiers{.shift = true});
    w.frame();
    EXPECT_EQ(app->focused_control(), order.back());
    w.key(Key::Tab, shell::Modifiers{.shift = true});
    w.frame();
    EXPECT_EQ(app->focused_control(), order[order.size() - 2]);
    // A pointer press hides the ring.
    w.click(shell::Point{640, 790});
    w.frame();
    if (app->state().focus == Focus::None) {
      EXPECT_TRUE(w.last().focus_ring.is_empty());
    }
  }
}

// The ring is drawn in the focus colour and differs by 3:1 or more from
// the colour around it, on every stop of every screen in every theme.
TEST(KeyboardFocus, TheRingStandsOutInEveryTheme) {
  for (const ThemeKind kind : {ThemeKind::Light, ThemeKind::Dark, ThemeKind::HighContrast}) {
    const shell::Theme theme = shell::Theme::of_kind(kind);
    for (const ScreenCase& screen : kScreens) {
      SCOPED_TRACE(std::string(screen.name) + " theme " + std::to_string(static_cast<int>(kind)));
      auto app = testing::sample_app();
      WindowDriver w(*app, 1280, 800, kind);
      w.settle();
      w.type(screen.key);
      w.frame();
      const std::size_t stops = app->focus_order().size();
      for (std::size_t i = 0; i < stops; ++i) {
        w.key(Key::Tab);
        const shell::Image image = w.frame();
        const Rect ring = w.last().focus_ring;
        ASSERT_FALSE(ring.is_empty());
        // The middle of the ring's top edge, and the pixel just outside it.
        const int x = static_cast<int>(ring.center().x);
        const int y = static_cast<int>(ring.top) + 1;
        if (y - 2 < 0 || y >= image.height) continue;  // cut by the window's edge
        const shell::Color drawn = image.at(x, y);
        EXPECT_EQ(drawn, theme.colors.focus) << app->focused_control();
        const shell::Color outside = image.at(x, y - 2);
        EXPECT_GE(shell::contrast_ratio(drawn, outside), 3.0)
            << app->focused_control() << " ring on what surrounds it";
      }
    }
  }
}

TEST(KeyboardFocus, SpaceAndEnterPressTheFocusedControl) {
  auto app = testing::sample_app();
  WindowDriver w(*app, 1280, 800);
  w.settle();
  const auto tab_to = [&](std::string_view prefix) {
    for (std::size_t i = 0; i < 200 && !app->focused_control().starts_with(prefix); ++i) {
      w.key(Key::Tab);
      w.frame();
    }
    ASSERT_TRUE(app->focused_control().starts_with(prefix)) << prefix;
  };
  // Enter on the History tab shows the history.
  tab_to("git.screen.history");
  EXPECT_TRUE(w.key(Key::Enter));
  w.frame();
  EXPECT_EQ(app->state().screen, Screen::History);
  // Space on the Changes tab goes back.
  tab_to("git.screen.changes");
  EXPECT_TRUE(w.type(" "));
  w.frame();
  EXPECT_EQ(app->state().screen, Screen::Changes);
  // Tab into the commit message focuses it for typing; Space then types.
  tab_to(std::string(ID_COMMIT_MESSAGE));
  EXPECT_EQ(app->state().focus, Focus::Commit);
  w.type(" ");
  w.type("x");
  EXPECT_EQ(app->state().commit_input.text(), " x");
}

// Moves the keyboard with Tab until it is on `id` (at most a screenful of
// stops); false when it never gets there.
bool tab_to(WindowDriver& w, const GitClientApp& app, std::string_view id) {
  for (std::size_t i = 0; i < 200 && app.focused_control() != id; ++i) {
    w.key(Key::Tab);
    w.frame();
  }
  return app.focused_control() == id;
}

// The arrows move a list's selection; the keyboard goes along with it, so
// the row that is now selected is the one focused (and announced), also
// when Ctrl+S moves the file it was on to the other list.
TEST(KeyboardFocus, TheKeyboardStaysWithTheSelectionOfAList) {
  testing_support::TestRepo repo;
  repo.commit_files({{"a.txt", "one\n"}, {"b.txt", "two\n"}, {"c.txt", "three\n"}}, "base");
  repo.write("a.txt", "ONE\n");
  repo.write("b.txt", "TWO\n");
  repo.write("c.txt", "THREE\n");
  auto app = testing::app_for_repo(repo);
  ASSERT_NE(app, nullptr);
  WindowDriver w(*app, 1280, 800);
  w.settle();
  ASSERT_TRUE(tab_to(w, *app, "git.change.open:Unstaged:a.txt"));

  w.key(Key::ArrowDown);
  w.frame();
  EXPECT_EQ(app->focused_control(), "git.change.open:Unstaged:b.txt");
  const shell::AccessNode* row = find_any(w.last().controls, "git.change.open:Unstaged:b.txt");
  ASSERT_NE(row, nullptr);
  EXPECT_TRUE(row->selected);
  EXPECT_TRUE(row->focused);

  shell::Event stage;
  stage.kind = shell::EventKind::KeyPress;
  stage.text = "s";
  stage.modifiers.ctrl = true;
  EXPECT_TRUE(w.send(stage));
  w.frame();
  EXPECT_EQ(repo.git({"diff", "--cached", "--name-only"}), "b.txt\n");
  // Still on a row of the list, the selected one.
  const std::string focused = app->focused_control();
  ASSERT_TRUE(focused.starts_with("git.change.open:")) << focused;
  const shell::AccessNode* now = find_any(w.last().controls, focused);
  ASSERT_NE(now, nullptr);
  EXPECT_TRUE(now->selected) << focused;
  EXPECT_FALSE(w.last().focus_ring.is_empty());
}

// The branches card has no selection of its own: Down and Up move the
// keyboard between the same control of neighbouring rows, staying on the
// last one at the end, and Space presses it.
TEST(KeyboardFocus, ArrowsMoveBetweenTheRowsOfTheBranchesCard) {
  testing_support::TestRepo repo;
  repo.commit_files({{"a.txt", "one\n"}}, "base");
  repo.git({"branch", "alpha"});
  repo.git({"branch", "beta"});
  auto app = testing::app_for_repo(repo);
  ASSERT_NE(app, nullptr);
  WindowDriver w(*app, 1280, 800);
  w.settle();
  w.type("3");
  w.frame();
  std::vector<std::string> rows;
  for (const std::string& id : app->focus_order()) {
    if (id.starts_with("git.branch.checkout:")) rows.push_back(id);
  }
  ASSERT_EQ(rows,
            (std::vector<std::string>{"git.branch.checkout:alpha", "git.branch.checkout:beta"}));
  ASSERT_TRUE(tab_to(w, *app, rows[0]));

  EXPECT_TRUE(w.key(Key::ArrowDown));
  w.frame();
  EXPECT_EQ(app->focused_control(), rows[1]);
  w.key(Key::ArrowDown);  // the last row: the keyboard stays
  w.frame();
  EXPECT_EQ(app->focused_control(), rows[1]);
  EXPECT_TRUE(w.key(Key::ArrowUp));
  w.frame();
  EXPECT_EQ(app->focused_control(), rows[0]);
  const shell::AccessNode* node = find_any(w.last().controls, rows[0]);
  ASSERT_NE(node, nullptr);
  EXPECT_TRUE(node->focused);

  EXPECT_TRUE(w.type(" "));
  w.frame();
  EXPECT_EQ(repo.git({"branch", "--show-current"}), "alpha\n");
}

// A larger desktop text size: the controls every screen publishes stay
// inside the window and the top bar's controls do not run into each other.
TEST(TextScale, ScreensKeepTheirControlsApartAtLargerText) {
  for (const double scale : {1.25, 1.5}) {
    for (const ScreenCase& screen : kScreens) {
      SCOPED_TRACE(std::string(screen.name) + " at " + std::to_string(scale));
      auto app = testing::sample_app();
      WindowDriver w(*app, 1280, 800);
      w.harness().with_text_scale(scale);
      w.settle();
      w.type(screen.key);
      w.frame();
      const WindowFrame& f = w.last();
      std::vector<Rect> bar;
      for (const std::string& id : app->focus_order()) {
        const shell::AccessNode* n = find_any(f.controls, id);
        ASSERT_NE(n, nullptr);
        EXPECT_GE(n->bounds.left, 0) << id;
        EXPECT_LE(n->bounds.right, 1280) << id;
        if (n->bounds.bottom <= f.bar_height + 0.5) {
          for (const Rect& other : bar) {
            EXPECT_FALSE(other.intersects(n->bounds)) << id << " runs into another control";
          }
          bar.push_back(n->bounds);
        }
      }
      EXPECT_GT(bar.size(), 3u);
    }
  }
}

}  // namespace
}  // namespace gitclient
