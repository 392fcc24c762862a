// Following changes made by other programs: a real repository, another
// process writing into it, and the application's update step driven on a
// chosen clock instead of waiting out the delay.
#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "app_fixture.h"
#include "window_driver.h"

namespace gitclient {
namespace {

using namespace std::chrono_literals;
using testing_support::run;

// The clock the tests move by hand.
constexpr shell::Clock::time_point kStart = shell::Clock::time_point{} + std::chrono::hours(1);

void update_at(GitClientApp& app, shell::Clock::time_point at) {
  shell::Document doc;
  shell::UpdateContext ctx{doc, at};
  app.update(ctx);
}

// Starts watching and waits (bounded) until every directory is watched.
void watch(GitClientApp& app, WatchOptions options = {}) {
  app.start_watching(options);
  ASSERT_NE(app.watcher(), nullptr);
  for (int i = 0; i < 500 && !app.watcher()->ready(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(app.watcher()->ready());
}

// Whether the watcher's descriptor becomes readable within `ms`.
bool readable(const GitClientApp& app, int ms) {
  pollfd p{app.watcher()->fd(), POLLIN, 0};
  return ::poll(&p, 1, ms) == 1;
}

// Runs a shell command in the repository as another process would.
void elsewhere(const testing_support::TestRepo& repo, const std::string& command) {
  const auto result = run({"sh", "-c", command}, repo.path());
  ASSERT_EQ(result.status, 0) << result.err;
}

// Runs `command` elsewhere and lets the window's refresh run at `at`.
void changed_elsewhere(GitClientApp& app, const testing_support::TestRepo& repo,
                       const std::string& command, shell::Clock::time_point at) {
  elsewhere(repo, command);
  ASSERT_TRUE(readable(app, 5000));
  update_at(app, at);
  update_at(app, at + REFRESH_DELAY);
}

TEST(WatchingTest, AnEditByAnotherProcessAppearsWithoutInput) {
  testing_support::TestRepo repo;
  repo.commit_files({{"a.txt", "one\n"}, {"src/b.txt", "two\n"}}, "initial");
  repo.write("src/b.txt", "two changed\n");
  auto app = testing::app_for_repo(repo);
  app->select_change(ChangeArea::Unstaged, 0);
  app->state().commit_input.set_text("half-typed message");
  app->state().history_scroll = 120;
  watch(*app);

  elsewhere(repo, "echo edited >> a.txt");
  ASSERT_TRUE(readable(*app, 5000));
  update_at(*app, kStart);
  // Coalescing: nothing yet, then the refresh once the delay has passed.
  EXPECT_EQ(app->next_wake(), kStart + REFRESH_DELAY);
  update_at(*app, kStart + REFRESH_DELAY - 1ms);
  EXPECT_EQ(app->state().snapshot.unstaged.size(), 1u);
  update_at(*app, kStart + REFRESH_DELAY);
  const AppState& s = app->state();
  ASSERT_EQ(s.snapshot.unstaged.size(), 2u);
  EXPECT_EQ(s.snapshot.unstaged[0].path, "a.txt");
  // What the user was doing survives the refresh.
  ASSERT_NE(s.selected_change(), nullptr);
  EXPECT_EQ(s.selected_change()->path, "src/b.txt");
  EXPECT_EQ(s.commit_input.text(), "half-typed message");
  EXPECT_EQ(s.history_scroll, 120);
  EXPECT_FALSE(app->next_wake());

  // A burst: each change moves the refresh on; one refresh at the end.
  elsewhere(repo, "echo x > src/c.txt");
  ASSERT_TRUE(readable(*app, 5000));
  update_at(*app, kStart + 1s);
  elsewhere(repo, "echo y > src/d.txt");
  ASSERT_TRUE(readable(*app, 5000));
  update_at(*app, kStart + 1s + 200ms);
  update_at(*app, kStart + 1s + REFRESH_DELAY);
  EXPECT_TRUE(app->state().snapshot.untracked.empty());
  update_at(*app, kStart + 1s + 200ms + REFRESH_DELAY);
  EXPECT_EQ(app->state().snapshot.untracked.size(), 2u);
}

TEST(WatchingTest, GitCommandsElsewhereAndNewFoldersAreSeen) {
  testing_support::TestRepo repo;
  repo.commit_files({{"a.txt", "one\n"}}, "initial");
  auto app = testing::app_for_repo(repo);
  watch(*app);

  // A branch made in a terminal: only the git directory changes.
  elsewhere(repo, "git branch topic");
  ASSERT_TRUE(readable(*app, 5000));
  update_at(*app, kStart);
  update_at(*app, kStart + REFRESH_DELAY);
  const auto& branches = app->state().snapshot.branches;
  EXPECT_TRUE(std::any_of(branches.begin(), branches.end(),
                          [](const BranchInfo& b) { return b.name == "topic"; }));

  // A folder made after the watch started is watched too.
  elsewhere(repo, "mkdir -p new/deeper");
  ASSERT_TRUE(readable(*app, 5000));
  update_at(*app, kStart + 1s);
  update_at(*app, kStart + 1s + REFRESH_DELAY);
  elsewhere(repo, "echo z > new/deeper/z.txt");
  ASSERT_TRUE(readable(*app, 5000));
  update_at(*app, kStart + 2s);
  update_at(*app, kStart + 2s + REFRESH_DELAY);
  const auto& untracked = app->state().snapshot.untracked;
  ASSERT_EQ(untracked.size(), 1u);
  EXPECT_EQ(untracked[0].path, "new/deeper/z.txt");
}

TEST(WatchingTest, IgnoredBuildOutputCausesNoRefresh) {
  testing_support::TestRepo repo;
  repo.commit_files({{".gitignore", "build/\n*.o\n"}, {"src/main.c", "int main;\n"}}, "initial");
  elsewhere(repo, "mkdir -p build/obj");
  auto app = testing::app_for_repo(repo);
  watch(*app);

  elsewhere(repo, "echo out > build/obj/main.bin && echo obj > src/main.o && rm src/main.o");
  readable(*app, 200);  // events of watched folders are filtered when drained
  update_at(*app, kStart);
  EXPECT_FALSE(app->next_wake());
  update_at(*app, kStart + 10s);
  EXPECT_TRUE(app->state().snapshot.untracked.empty());

  // The same watcher still sees a change that matters.
  elsewhere(repo, "echo more >> src/main.c");
  ASSERT_TRUE(readable(*app, 5000));
  update_at(*app, kStart + 20s);
  EXPECT_TRUE(app->next_wake());
}

TEST(WatchingTest, TheWatchLimitIsToldOnce) {
  testing_support::TestRepo repo;
  repo.commit_files({{"a/1.txt", "1\n"}, {"b/2.txt", "2\n"}}, "initial");
  auto app = testing::app_for_repo(repo);
  watch(*app, WatchOptions{.max_watches = 2});
  EXPECT_TRUE(app->watcher()->limit_reached());
  update_at(*app, kStart);
  EXPECT_EQ(app->state().status_notice, std::string(TEXT_WATCH_LIMIT));
  app->state().status_notice.reset();
  update_at(*app, kStart + 1s);
  EXPECT_FALSE(app->state().status_notice);

  // Focus and F5 still refresh.
  repo.write("a/1.txt", "changed\n");
  shell::Document doc;
  shell::EventContext ctx{1.0, doc, nullptr, kStart};
  shell::Event f5;
  f5.kind = shell::EventKind::KeyPress;
  f5.key = shell::Key::F5;
  EXPECT_TRUE(app->handle_event(f5, ctx));
  EXPECT_EQ(app->state().snapshot.unstaged.size(), 1u);
}

// The lists (with line counts), the selected change and the diffs the
// window holds, as text to compare.
std::string held(const GitClientApp& app) {
  const AppState& s = app.state();
  std::string out;
  for (const auto* list : {&s.snapshot.staged, &s.snapshot.unstaged, &s.snapshot.untracked}) {
    for (const ChangeEntry& e : *list) {
      out += std::to_string(static_cast<int>(e.area)) + " " + e.path + " " +
             std::to_string(static_cast<int>(e.kind)) + " +" + std::to_string(e.added) + " -" +
             std::to_string(e.removed) + "\n";
    }
  }
  std::vector<std::string> diffs;
  for (const auto& [key, diff] : s.diffs)
    diffs.push_back((key.staged ? "staged " : "worktree ") + key.path + "\n" + *diff.text);
  std::sort(diffs.begin(), diffs.end());
  for (const std::string& d : diffs) out += d;
  return out;
}

// What a window opened now on `repo` holds.
std::string held_fresh(const testing_support::TestRepo& repo) {
  return held(*testing::app_for_repo(repo));
}

TEST(WatchingTest, FilesSavedElsewhereAreReadAgainAsAFullReadShowsThem) {
  testing_support::TestRepo repo;
  repo.commit_files(
      {{"a.txt", "one\n"}, {"src/b.txt", "two\n"}, {"src/c.txt", "three\n"}, {"z.txt", "zed\n"}},
      "initial");
  repo.write("src/b.txt", "two changed\n");
  repo.write("z.txt", "zed staged\n");
  repo.git({"add", "z.txt"});
  repo.write("new.txt", "untracked\n");
  auto app = testing::app_for_repo(repo);
  app->select_change(ChangeArea::Unstaged, 0);
  watch(*app);

  // Saved by an editor: two files written, one made.
  changed_elsewhere(*app, repo,
                    "echo edited >> a.txt && echo more >> src/b.txt && echo u > src/u.txt", kStart);
  EXPECT_EQ(held(*app), held_fresh(repo));
  EXPECT_EQ(app->full_reads(), 0u);
  ASSERT_NE(app->state().selected_change(), nullptr);
  EXPECT_EQ(app->state().selected_change()->path, "src/b.txt");
  EXPECT_NE(app->state().selected_diff(), nullptr);

  // A file saved as it was leaves the view as it was: an armed discard of
  // the selected file stays armed, until that file changes.
  app->state().pending = PendingConfirmation::discard_file();
  changed_elsewhere(*app, repo, "touch src/b.txt a.txt", kStart + 500ms);
  EXPECT_TRUE(app->state().pending.is_discard_file());
  changed_elsewhere(*app, repo, "echo once more >> src/b.txt", kStart + 800ms);
  EXPECT_FALSE(app->state().pending.is_discard_file());
  EXPECT_EQ(held(*app), held_fresh(repo));

  // A file staged changed again, and a file deleted (read in full).
  changed_elsewhere(*app, repo, "echo again >> z.txt", kStart + 1s);
  EXPECT_EQ(held(*app), held_fresh(repo));
  EXPECT_EQ(app->full_reads(), 0u);
  changed_elsewhere(*app, repo, "rm src/c.txt", kStart + 2s);
  EXPECT_EQ(held(*app), held_fresh(repo));
  EXPECT_EQ(app->full_reads(), 1u);
  EXPECT_EQ(app->state().selected_change()->path, "src/b.txt");
}

TEST(WatchingTest, TheProgramsOwnStepsAreNotReadTwice) {
  testing_support::TestRepo repo;
  repo.commit_files({{"a.txt", "one\n"}, {"b.txt", "two\n"}, {"c.txt", "three\n"}}, "initial");
  repo.write("a.txt", "one changed\n");
  repo.write("b.txt", "two changed\n");
  repo.write("c.txt", "three changed\n");
  auto app = testing::app_for_repo(repo);
  watch(*app);

  // Staging here: the lists are right at once, only the file was read
  // again, and the index written by the step sets no refresh.
  app->toggle_change(ChangeArea::Unstaged, 0);
  EXPECT_EQ(held(*app), held_fresh(repo));
  EXPECT_EQ(repo.git({"diff", "--cached", "--name-only"}), "a.txt\n");
  readable(*app, 300);
  update_at(*app, kStart);
  EXPECT_FALSE(app->next_wake());
  EXPECT_EQ(app->full_reads(), 0u);

  // Staged in a terminal just before a step here: still seen.
  elsewhere(repo, "git add b.txt");
  app->toggle_change(ChangeArea::Staged, 0);  // unstages a.txt
  update_at(*app, kStart + 1s);
  if (const auto due = app->next_wake()) update_at(*app, *due);
  EXPECT_EQ(held(*app), held_fresh(repo));
  EXPECT_EQ(repo.git({"diff", "--cached", "--name-only"}), "b.txt\n");

  // And one made afterwards: the index's changed entry is read again, not
  // the whole repository.
  const std::size_t reads = app->full_reads();
  changed_elsewhere(*app, repo, "git add c.txt", kStart + 2s);
  EXPECT_EQ(held(*app), held_fresh(repo));
  EXPECT_EQ(app->full_reads(), reads);
  // A file removed from the index is read in full.
  changed_elsewhere(*app, repo, "git rm -q --cached c.txt", kStart + 3s);
  EXPECT_EQ(held(*app), held_fresh(repo));
  EXPECT_EQ(app->full_reads(), reads + 1);
  // After a full read, one file staged is read alone again.
  changed_elsewhere(*app, repo, "echo later >> b.txt && git add b.txt", kStart + 4s);
  EXPECT_EQ(held(*app), held_fresh(repo));
  EXPECT_EQ(app->full_reads(), reads + 1);
}

TEST(WatchingTest, NothingIsWatchedBeforeAWindowAsksOrWithoutARepository) {
  testing_support::TestRepo repo;
  repo.commit_files({{"a.txt", "one\n"}}, "initial");
  auto app = testing::app_for_repo(repo);
  update_at(*app, kStart);
  EXPECT_EQ(app->watcher(), nullptr);  // scripts and screenshots start no thread
  // A window asks before its first frame: the watcher's set-up waits for
  // the frame, and a frame is asked for in case none comes. (The
  // descriptor it gets wakes it for work ending on other threads.)
  const int fd = app->wake_fd();
  EXPECT_GE(fd, 0);
  EXPECT_EQ(app->watcher(), nullptr);
  EXPECT_TRUE(app->next_wake());
  testing::WindowDriver driver(*app, 1280, 800);
  driver.frame();
  EXPECT_EQ(app->wake_fd(), fd);  // asked again after the frame
  EXPECT_NE(app->watcher(), nullptr);

  auto sample = testing::sample_app();
  sample->wake_fd();
  EXPECT_EQ(sample->watcher(), nullptr);
}

}  // namespace
}  // namespace gitclient
