// The changes list, the diff, the history list and the commit detail scroll
// by the wheel and the keys, and show a thin scroll bar while the pointer is
// over them or a moment after they moved, readable in both themes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "app_fixture.h"
#include "window_driver.h"

namespace gitclient {
namespace {

using shell::Key;
using shell::Rect;

constexpr shell::ThemeKind kThemes[] = {shell::ThemeKind::Light, shell::ThemeKind::Dark};

double luminance(shell::Color c) {
  const auto channel = [](uint8_t v) {
    const double s = v / 255.0;
    return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b);
}
double contrast(shell::Color a, shell::Color b) {
  const double x = luminance(a), y = luminance(b);
  return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}
bool near(shell::Color a, shell::Color b) {
  return std::abs(a.r - b.r) <= 2 && std::abs(a.g - b.g) <= 2 && std::abs(a.b - b.b) <= 2;
}

// The bar as the frame shows it: the pixels of its colour down the middle
// of its column at the right edge of `viewport`, and the lowest contrast
// between them and what lies in the gap between the bar and the edge.
struct BarSeen {
  int pixels = 0;
  double min_contrast = 100;
};
BarSeen bar_in(const shell::Image& image, const Rect& viewport, shell::ThemeKind kind) {
  const shell::Color bar = shell::Theme::of_kind(kind).colors.text_muted;
  BarSeen seen;
  const int x = static_cast<int>(std::floor(viewport.right - 6));
  for (int y = static_cast<int>(std::ceil(viewport.top)); y < viewport.bottom && y < image.height;
       ++y) {
    if (!near(image.at(x, y), bar)) continue;
    ++seen.pixels;
    seen.min_contrast = std::min(seen.min_contrast, contrast(bar, image.at(x + 3, y)));
  }
  return seen;
}

// Writes the frame to GIT_CLIENT_SHOT_DIR when set, for a look at it.
void shot(testing::WindowDriver& w, const std::string& name, shell::ThemeKind kind) {
  if (const char* dir = std::getenv("GIT_CLIENT_SHOT_DIR")) {
    ASSERT_TRUE(w.frame_png(std::string(dir) + "/" + name +
                            (kind == shell::ThemeKind::Dark ? "-dark" : "-light") + ".png"));
  }
}

// Whether the selected change's row is drawn wholly inside the list.
bool selected_change_in_sight(const GitClientApp& app) {
  const AppState& s = app.state();
  const WindowFrame& f = app.frame();
  for (const ChangesHit& hit : f.changes_hits) {
    if (hit.kind != ChangesHitKind::SelectRow || !s.selected_area || hit.area != *s.selected_area ||
        hit.index != s.selected_index) {
      continue;
    }
    return hit.rect.top >= f.changes_list.top - 0.5 &&
           hit.rect.bottom <= f.changes_list.bottom + 0.5;
  }
  return false;
}

// 25 untracked files and 20 modified ones: far more rows than the list shows.
void make_many_changes(testing_support::TestRepo& repo) {
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 0; i < 20; ++i)
    files.push_back({"tracked-" + std::to_string(100 + i) + ".txt", "a\n"});
  repo.commit_files(files, "initial");
  for (int i = 0; i < 20; ++i) repo.write("tracked-" + std::to_string(100 + i) + ".txt", "b\n");
  for (int i = 0; i < 25; ++i) repo.write("new-" + std::to_string(100 + i) + ".txt", "n\n");
}

TEST(PaneScrollingTest, TheChangesListScrollsByWheelAndKeysWithItsBar) {
  for (const shell::ThemeKind kind : kThemes) {
    testing_support::TestRepo repo;
    make_many_changes(repo);
    auto app = testing::app_for_repo(repo);
    ASSERT_EQ(app->state().snapshot.unstaged.size() + app->state().snapshot.untracked.size(), 45u);
    testing::WindowDriver w(*app, 1280, 800, kind);
    w.frame();
    const Rect list = w.last().changes_list;
    const double limit = w.last().changes_list_content_height - list.height();
    ASSERT_GT(limit, 1000);
    EXPECT_EQ(bar_in(w.frame(), list, kind).pixels, 0);  // the pointer is elsewhere

    // The wheel: the list moves, the bar shows, and goes a moment later.
    ASSERT_TRUE(w.wheel_lines(list.center(), -3));
    EXPECT_GT(app->state().list_scroll, 0);
    w.move_to(shell::Point{list.right + 300, list.top + 10});
    const BarSeen seen = bar_in(w.frame(), list, kind);
    EXPECT_GT(seen.pixels, 20);
    EXPECT_GE(seen.min_contrast, 3.0);
    shot(w, "changes-list-scrolled", kind);
    ASSERT_TRUE(app->next_wake());
    w.wait(2);
    EXPECT_EQ(bar_in(w.frame(), list, kind).pixels, 0);
    EXPECT_FALSE(app->next_wake());
    // The pointer over the list shows it too.
    w.move_to(list.center());
    EXPECT_GT(bar_in(w.frame(), list, kind).pixels, 20);

    // Keys: End and Home; the arrows move the selection and keep it in sight.
    w.key(Key::End);
    w.frame();
    EXPECT_DOUBLE_EQ(app->state().list_scroll, limit);
    w.key(Key::Home);
    w.frame();
    EXPECT_EQ(app->state().list_scroll, 0);
    w.key(Key::PageDown);
    EXPECT_GT(app->state().list_scroll, list.height() / 2);
    w.key(Key::Home);
    w.frame();
    for (int i = 0; i < 44; ++i) {
      w.key(Key::ArrowDown);
      w.frame();
      ASSERT_TRUE(selected_change_in_sight(*app)) << "after " << i + 1 << " steps";
    }
    ASSERT_NE(app->state().selected_change(), nullptr);
    EXPECT_EQ(app->state().selected_change()->path, "new-124.txt");
    for (int i = 0; i < 44; ++i) w.key(Key::ArrowUp);
    w.frame();
    EXPECT_TRUE(selected_change_in_sight(*app));
    EXPECT_EQ(app->state().selected_change()->path, "tracked-100.txt");
    // A row reached by scrolling works: the last untracked file is staged.
    w.key(Key::End);
    w.frame();
    w.click(std::string_view("git.change.Stage:Untracked:new-124.txt"));
    EXPECT_EQ(repo.git({"status", "--porcelain", "--", "new-124.txt"}), "A  new-124.txt\n");
  }
}

TEST(PaneScrollingTest, TheDiffScrollsByWheelAndByKeysOnceClicked) {
  for (const shell::ThemeKind kind : kThemes) {
    testing_support::TestRepo repo;
    std::string before, after;
    for (int i = 0; i < 400; ++i) {
      before += "line " + std::to_string(i) + "\n";
      after += (i % 3 == 0 ? "changed " : "line ") + std::to_string(i) + "\n";
    }
    repo.commit_files({{"a.txt", "one\n"}, {"long.txt", before}}, "initial");
    repo.write("a.txt", "two\n");
    repo.write("long.txt", after);
    auto app = testing::app_for_repo(repo);
    app->select_change(ChangeArea::Unstaged, 1);
    testing::WindowDriver w(*app, 1280, 800, kind);
    w.frame();
    const Rect body = w.last().diff_body;
    const double limit = w.last().diff_content_height - body.height();
    ASSERT_GT(limit, 2000);

    ASSERT_TRUE(w.wheel_lines(body.center(), -5));
    EXPECT_DOUBLE_EQ(app->state().diff_scroll, 5 * 36);
    w.move_to(shell::Point{5, 5});
    const BarSeen seen = bar_in(w.frame(), body, kind);
    EXPECT_GT(seen.pixels, 20);
    EXPECT_GE(seen.min_contrast, 3.0);
    shot(w, "diff-scrolled", kind);

    // Before the diff is clicked the arrows belong to the list.
    w.key(Key::ArrowUp);
    ASSERT_NE(app->state().selected_change(), nullptr);
    EXPECT_EQ(app->state().selected_change()->path, "a.txt");
    w.key(Key::ArrowDown);
    w.frame();
    EXPECT_EQ(app->state().diff_scroll, 0);  // a new selection starts at the top
    w.click(body.center());
    w.key(Key::ArrowDown);
    w.key(Key::ArrowDown);
    EXPECT_DOUBLE_EQ(app->state().diff_scroll, 2 * 36);
    EXPECT_EQ(app->state().selected_change()->path, "long.txt");
    w.key(Key::PageDown);
    EXPECT_DOUBLE_EQ(app->state().diff_scroll, 2 * 36 + body.height() - 36);
    w.key(Key::End);
    EXPECT_DOUBLE_EQ(app->state().diff_scroll, limit);
    w.key(Key::ArrowDown);
    EXPECT_DOUBLE_EQ(app->state().diff_scroll, limit);  // stops at the end
    w.key(Key::Home);
    EXPECT_EQ(app->state().diff_scroll, 0);
    // The keys went nowhere else: the working tree is as it was.
    EXPECT_EQ(repo.git({"status", "--porcelain"}), " M a.txt\n M long.txt\n");
  }
}

TEST(PaneScrollingTest, TheHistoryListAndTheCommitDetailScroll) {
  for (const shell::ThemeKind kind : kThemes) {
    testing_support::TestRepo repo;
    testing::make_linear_history(repo, 120);
    std::string body;
    for (int i = 0; i < 150; ++i) body += "Body line " + std::to_string(i) + "\n";
    repo.git({"commit", "-q", "--allow-empty", "-m", "Long message", "-m", body});
    auto app = testing::app_for_repo(repo);
    app->set_screen(Screen::History);
    testing::WindowDriver w(*app, 1280, 800, kind);
    w.frame();
    const Rect list = w.last().history_list;
    const Rect detail = w.last().commit_detail;
    ASSERT_FALSE(list.is_empty());
    ASSERT_GT(w.last().detail_content_height, detail.height());

    ASSERT_TRUE(w.wheel_lines(list.center(), -4));
    EXPECT_GT(app->state().history_scroll, 0);
    w.move_to(shell::Point{5, 5});
    BarSeen seen = bar_in(w.frame(), list, kind);
    EXPECT_GT(seen.pixels, 10);
    EXPECT_GE(seen.min_contrast, 3.0);
    shot(w, "history-list-scrolled", kind);

    // The arrows walk the commits and keep the selected one in sight.
    w.key(Key::Home);
    EXPECT_EQ(app->state().history_scroll, 0);
    for (int i = 0; i < 25; ++i) {
      w.key(Key::ArrowDown);
      w.frame();
      const Rect& row = w.last().history_rows[app->state().selected_commit];
      ASSERT_GE(row.top, list.top - 0.5) << i;
      ASSERT_LE(row.bottom, list.bottom + 0.5) << i;
    }
    EXPECT_EQ(app->state().selected_commit, 25u);
    EXPECT_EQ(app->state().snapshot.commits[25].summary, "Change 96");

    // The detail of the first commit: clicked, then the keys scroll it.
    w.key(Key::End);
    EXPECT_GT(app->state().history_scroll, 0);
    app->select_commit(0);
    w.frame();
    w.click(w.last().commit_detail.center());
    w.key(Key::PageDown);
    EXPECT_GT(app->state().detail_scroll, 0);
    w.key(Key::End);
    w.move_to(shell::Point{5, 5});
    seen = bar_in(w.frame(), w.last().commit_detail, kind);
    EXPECT_GT(seen.pixels, 10);
    EXPECT_GE(seen.min_contrast, 3.0);
    EXPECT_DOUBLE_EQ(app->state().detail_scroll,
                     w.last().detail_content_height - w.last().commit_detail.height());
    shot(w, "commit-detail-scrolled", kind);
    ASSERT_TRUE(w.wheel_lines(w.last().commit_detail.center(), 100));
    EXPECT_EQ(app->state().detail_scroll, 0);
  }
}

}  // namespace
}  // namespace gitclient
