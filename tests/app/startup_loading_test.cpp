// Opening large repositories: the window shows the repository's name and
// its loading state before the repository is read, then the changes with
// the first one's diff, then the other diffs and the list's counts; a
// screenshot's launch never shows the loading state; an action on a change
// whose diff is not computed yet acts on git's diff of it.
#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "app_fixture.h"
#include "draw/loading_view.h"
#include "shell/avatar.h"
#include "window_driver.h"

namespace gitclient::testing {
namespace {

using testing_support::TestRepo;

// Two staged files and two files changed in the working tree.
void make_changes(TestRepo& repo) {
  repo.commit_files({{"a.txt", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n"},
                     {"b.txt", "b\n"},
                     {"c.txt", "c\n"},
                     {"d.txt", "d\n"}},
                    "base");
  repo.write("b.txt", "b2\n");
  repo.write("c.txt", "c2\n");
  repo.git({"add", "b.txt", "c.txt"});
  // Two hunks in a.txt.
  repo.write("a.txt", "one\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\ntwelve\n");
  repo.write("d.txt", "d2\n");
  repo.date_back_working_files();
}

// Frames (in real time: the workers do) until `done` holds, at most 20 s.
template <typename Done>
void frames_until(WindowDriver& window, Done done) {
  window.frame();
  for (int i = 0; i < 2000 && !done(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    window.frame();
  }
  ASSERT_TRUE(done()) << "still loading";
}

TEST(StartupLoading, WindowShowsItsLoadingStateThenContentThenCounts) {
  TestRepo repo;
  make_changes(repo);
  const auto full = load_snapshot(repo.str());
  ASSERT_TRUE(full.has_value());

  auto app = build_launch_app(english(), repo.str(), false, LaunchLoad::InBackground, env_of({}));
  ASSERT_TRUE(app);
  // Before anything is read: the name and the loading state, no change rows.
  EXPECT_TRUE(app->state().loading);
  EXPECT_EQ(app->state().snapshot.name, repo.path().filename().string());
  EXPECT_TRUE(app->state().snapshot.staged.empty());
  EXPECT_EQ(app->accessibility().description, LOADING_REPOSITORY_TEXT);
  WindowDriver window(*app, 1280, 800);
  window.frame();
  // Still loading at that frame (the worker may be done by then): no control
  // of the changes screen is drawn.
  if (app->state().loading) {
    EXPECT_EQ(window.control("git.changes.commit"), nullptr);
  }

  // Content: the lists and the selected change's diff, no count untrue.
  frames_until(window, [&] { return !app->state().loading; });
  EXPECT_NE(app->accessibility().description, LOADING_REPOSITORY_TEXT);
  ASSERT_NE(app->state().selected_change(), nullptr);
  EXPECT_EQ(app->state().selected_change()->path, "b.txt");
  ASSERT_NE(app->state().selected_diff(), nullptr);
  EXPECT_EQ(*app->state().selected_diff()->text, *full->diffs.at(FileDiffKey{"b.txt", true}).text);
  for (const auto* list : {&app->state().snapshot.staged, &app->state().snapshot.unstaged}) {
    for (const ChangeEntry& e : *list) {
      const auto& known =
          e.area == ChangeArea::Staged ? full->snapshot.staged : full->snapshot.unstaged;
      for (const ChangeEntry& k : known) {
        if (k.path == e.path && (e.added != 0 || e.removed != 0)) {
          EXPECT_EQ(e.added, k.added) << e.path;
          EXPECT_EQ(e.removed, k.removed) << e.path;
        }
      }
    }
  }

  // Then every count, as a full load has them; only the diffs shown are
  // held (the others are computed when they are shown).
  frames_until(window, [&] { return !app->loading_busy(); });
  EXPECT_EQ(app->state().snapshot, full->snapshot);
  EXPECT_EQ(app->state().diffs.size(), 1u);
  app->select_change(ChangeArea::Unstaged, 0);
  window.frame();
  ASSERT_NE(app->state().selected_diff(), nullptr);
  EXPECT_EQ(*app->state().selected_diff()->text, *full->diffs.at(FileDiffKey{"a.txt", false}).text);
  EXPECT_EQ(app->state().diffs.size(), 2u);
}

// Whether `fd` becomes readable within `ms` milliseconds.
bool readable_within(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, ms) == 1;
}

// The window is woken as soon as the first read and the counts end, with
// no frame in between: the descriptor it watches becomes readable, and the
// frame it then draws takes their outcome in.
TEST(StartupLoading, TheReadAndTheCountsWakeTheWindowWhenTheyEnd) {
  TestRepo repo;
  make_changes(repo);
  auto app = build_launch_app(english(), repo.str(), false, LaunchLoad::InBackground, env_of({}));
  ASSERT_TRUE(app);
  const int fd = app->wake_fd();  // as a window asks when it opens
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(readable_within(fd, 20000)) << "the read did not wake the window";
  WindowDriver window(*app, 1280, 800);
  window.frame();
  EXPECT_FALSE(app->state().loading);
  EXPECT_FALSE(readable_within(fd, 0)) << "the frame took the wake in";
  EXPECT_TRUE(app->animating()) << "the counts start in the next frame";
  window.frame();  // the counts start once the content is drawn
  ASSERT_TRUE(app->loading_busy());
  EXPECT_FALSE(app->animating()) << "the counts wake the window: no frames meanwhile";
  ASSERT_TRUE(readable_within(fd, 20000)) << "the counts did not wake the window";
  window.frame();
  EXPECT_FALSE(app->loading_busy());
  EXPECT_FALSE(readable_within(fd, 0));
}

// After an outside edit and after staging from the window, the window
// reads the lists again with only the shown diff: the shown diff is git's,
// the lists are git status', and the counts follow as a full load has them.
// While the repository is read the window draws two frames: the loading
// state, then the same with the fonts of the changes screen loaded; then
// it waits for the read's wake. The first frame with content draws in no
// style but those (the avatar's initials aside, sized to their row).
TEST(StartupLoading, TheLoadingFramesPrepareTheFontsOfTheContent) {
  TestRepo repo;
  make_changes(repo);
  repo.write("new.txt", "new\n");
  auto app = build_launch_app(english(), repo.str(), false, LaunchLoad::InBackground, env_of({}));
  ASSERT_TRUE(app);
  ASSERT_GE(app->wake_fd(), 0);
  WindowDriver window(*app, 1280, 800);
  window.frame();
  if (app->state().loading) {
    EXPECT_TRUE(app->animating()) << "one more frame, for the fonts";
  }
  window.frame();
  if (app->state().loading) {
    EXPECT_FALSE(app->animating()) << "the read wakes the window";
  }
  frames_until(window, [&] { return !app->state().loading; });
  window.harness().with_text_log();
  window.frame();
  const std::vector<shell::TextStyle> prepared = changes_screen_text_styles();
  const std::string initials = shell::Avatar::initials_for_name(app->state().snapshot.user_name);
  const auto is_prepared = [&](const shell::TextStyle& s) {
    return std::any_of(prepared.begin(), prepared.end(), [&](const shell::TextStyle& p) {
      return p.size == s.size && p.weight == s.weight && p.family == s.family;
    });
  };
  ASSERT_FALSE(window.harness().drawn_texts().empty());
  for (const shell::DrawnText& t : window.harness().drawn_texts()) {
    if (t.text == initials) continue;
    EXPECT_TRUE(is_prepared(t.style))
        << "\"" << t.text << "\" in a style not prepared: " << t.style.size << " weight "
        << static_cast<int>(t.style.weight) << " family " << static_cast<int>(t.style.family);
  }
}

TEST(StartupLoading, RefreshReadsOnlyTheShownDiffAndCountsAfterwards) {
  TestRepo repo;
  make_changes(repo);
  auto app = build_launch_app(english(), repo.str(), false, LaunchLoad::InBackground, env_of({}));
  ASSERT_TRUE(app);
  WindowDriver window(*app, 1280, 800);
  frames_until(window, [&] { return !app->loading_busy(); });
  app->select_change(ChangeArea::Unstaged, 1);
  ASSERT_EQ(app->state().selected_change()->path, "d.txt");

  // Edited outside: the shown file and another one.
  repo.write("d.txt", "d3\nmore\n");
  repo.write("a.txt", "one\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n");
  EXPECT_TRUE(app->refresh());
  ASSERT_NE(app->state().selected_change(), nullptr);
  EXPECT_EQ(app->state().selected_change()->path, "d.txt");
  ASSERT_NE(app->state().selected_diff(), nullptr);
  const auto fresh = load_snapshot(repo.str());
  ASSERT_TRUE(fresh.has_value());
  EXPECT_EQ(*app->state().selected_diff()->text,
            *fresh->diffs.at(FileDiffKey{"d.txt", false}).text);
  EXPECT_NE(repo.git({"diff", "--", "d.txt"}).find("+more"), std::string::npos);
  EXPECT_LE(app->state().diffs.size(), 2u) << "only the shown diffs are read";
  frames_until(window, [&] { return !app->loading_busy(); });
  EXPECT_EQ(app->state().snapshot, fresh->snapshot);
  EXPECT_EQ(repo.git({"diff", "--numstat", "--", "a.txt"}), "2\t1\ta.txt\n");
  EXPECT_EQ(app->state().snapshot.unstaged[0].added, 2u);
  EXPECT_EQ(app->state().snapshot.unstaged[0].removed, 1u);

  // Only the shown file changed again, its list entry did not: still seen.
  repo.write("d.txt", "d4\n");
  EXPECT_TRUE(app->refresh());
  EXPECT_NE(app->state().selected_diff()->text->find("+d4"), std::string::npos);

  // Staging from the window: the lists as git status has them.
  app->toggle_change(ChangeArea::Unstaged, 1);
  EXPECT_FALSE(app->state().status_error.has_value());
  frames_until(window, [&] { return !app->loading_busy(); });
  const auto staged = load_snapshot(repo.str());
  ASSERT_TRUE(staged.has_value());
  EXPECT_EQ(app->state().snapshot, staged->snapshot);
  EXPECT_EQ(repo.git({"status", "--porcelain"}), " M a.txt\nM  b.txt\nM  c.txt\nM  d.txt\n");
  ASSERT_NE(app->state().selected_diff(), nullptr);
}

TEST(StartupLoading, AScreenshotsOneFrameHasContent) {
  TestRepo repo;
  make_changes(repo);
  const auto config = make_launch_config(english());
  shell::LaunchArgs args;
  args.operands_.push_back(repo.str());
  args.screenshot_ = "/dev/null";
  std::unique_ptr<shell::App> built = config.launch_factory(args);
  auto* app = dynamic_cast<GitClientApp*>(built.get());
  ASSERT_NE(app, nullptr);
  // Read while the renderer starts; the one frame waits for it.
  WindowDriver window(*app, 1280, 800);
  window.harness().before_single_frame();
  EXPECT_FALSE(app->state().loading);
  ASSERT_NE(app->state().selected_diff(), nullptr);
  EXPECT_EQ(app->state().selected_change()->path, "b.txt");
  EXPECT_EQ(app->state().snapshot.unstaged.size(), 2u);
  window.frame();
  EXPECT_NE(window.control("git.changes.commit"), nullptr);
}

TEST(StartupLoading, HunkActionOnADiffNotComputedYet) {
  TestRepo repo;
  make_changes(repo);
  auto app = build_launch_app(english(), repo.str(), false, LaunchLoad::FirstScreen, env_of({}));
  ASSERT_TRUE(app);
  EXPECT_FALSE(app->state().diffs.contains(FileDiffKey{"a.txt", false}));
  app->select_change(ChangeArea::Unstaged, 0);
  ASSERT_EQ(app->state().selected_change()->path, "a.txt");
  // Staging the second hunk stages exactly git's second hunk of a.txt.
  app->toggle_hunk(1);
  EXPECT_FALSE(app->state().status_error.has_value());
  EXPECT_EQ(repo.git({"diff", "--cached", "--numstat", "--", "a.txt"}), "1\t1\ta.txt\n");
  EXPECT_NE(repo.git({"diff", "--cached", "--", "a.txt"}).find("+twelve"), std::string::npos);
  EXPECT_NE(repo.git({"diff", "--", "a.txt"}).find("+one"), std::string::npos);
}

}  // namespace
}  // namespace gitclient::testing
