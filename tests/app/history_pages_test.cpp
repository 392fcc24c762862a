// The whole history in the window: pages loaded as the list scrolls, the
// keys, End loading every commit, and a commit's files and file diff, in
// the window and through the resources and dispatch.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app_fixture.h"
#include "support/hex.h"
#include "window_driver.h"

namespace gitclient {
namespace {

using shell::Key;
using testing_support::TestRepo;

std::vector<std::string> lines(const std::string& s) {
  return testing_support::non_empty_lines(s);
}

// Frames until `done` (workers run in real time; at most 20 s).
template <typename Done>
void frames_until(testing::WindowDriver& w, Done done) {
  w.frame();
  for (int i = 0; i < 2000 && !done(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    w.frame();
  }
  ASSERT_TRUE(done()) << "still waiting for the worker";
}

std::vector<std::string> history_ids(const AppState& s) {
  std::vector<std::string> out;
  for (const HistoryRow& row : s.history.rows) out.push_back(object_id_hex(row.id));
  return out;
}

TEST(HistoryPagesWindow, ScrollingLoadsPagesAndKeysMoveThroughThem) {
  TestRepo repo;
  testing::make_linear_history(repo, 900);
  auto app = testing::app_for_repo(repo);
  app->set_screen(Screen::History);
  testing::WindowDriver w(*app, 1280, 800);
  w.frame();
  const AppState& s = app->state();
  // The first screen shows the snapshot's rows; nothing more is walked yet.
  EXPECT_EQ(s.history.size(), HISTORY_WINDOW);
  EXPECT_FALSE(s.history.complete);

  // Scrolled near the end of what is loaded: the next page comes.
  w.click(w.last().history_list.center());
  for (int i = 0; i < 40 && s.history.size() == HISTORY_WINDOW; ++i) {
    w.wheel_lines(w.last().history_list.center(), -200);
    w.frame();
  }
  frames_until(w, [&] { return s.history.complete; });
  EXPECT_EQ(history_ids(s), lines(repo.git({"log", "--date-order", "--format=%H"})));
  EXPECT_EQ(s.history.size(), 900u);
  // The rows past the first page are drawn and named like the others.
  w.wheel_lines(w.last().history_list.center(), -100000);
  w.frame();
  const std::string last_id = object_id_hex(s.history.rows.back().id);
  ASSERT_NE(w.control(std::string(COMMIT_ID_PREFIX) + last_id), nullptr);
  w.click(std::string(COMMIT_ID_PREFIX) + last_id);
  EXPECT_EQ(s.selected_commit, 899u);
  ASSERT_NE(s.selected_commit_info(), nullptr);
  EXPECT_EQ(s.selected_commit_info()->summary, "Change 1");

  // Home, Page Down, Page Up and End move the selection and keep it in view.
  w.key(Key::Home);
  EXPECT_EQ(s.selected_commit, 0u);
  EXPECT_EQ(s.history_scroll, 0);
  w.key(Key::PageDown);
  const std::size_t page = s.selected_commit;
  EXPECT_GT(page, 3u);
  w.key(Key::PageDown);
  EXPECT_EQ(s.selected_commit, 2 * page);
  w.key(Key::PageUp);
  EXPECT_EQ(s.selected_commit, page);
  w.key(Key::End);
  EXPECT_EQ(s.selected_commit, 899u);
  w.frame();
  const shell::AccessNode* row = w.control(std::string(COMMIT_ID_PREFIX) + last_id);
  ASSERT_NE(row, nullptr);
  EXPECT_GE(row->bounds.top, w.last().history_list.top - 0.5);
  EXPECT_LE(row->bounds.bottom, w.last().history_list.bottom + 0.5);
}

TEST(HistoryPagesWindow, EndLoadsEveryCommitWithACount) {
  TestRepo repo;
  testing::make_linear_history(repo, 2500);
  auto app = testing::app_for_repo(repo);
  app->set_screen(Screen::History);
  testing::WindowDriver w(*app, 1280, 800);
  w.frame();
  w.click(w.last().history_list.center());
  w.key(Key::End);
  const AppState& s = app->state();
  // The worker may have handed over a page already; while commits are
  // missing the list says how many it has.
  if (!s.history.complete) {
    EXPECT_TRUE(s.history_loading_all);
    EXPECT_EQ(s.history_loading_text,
              "Loading history… " + std::to_string(s.history.size()) + " commits");
  }
  frames_until(w, [&] { return s.history.complete; });
  EXPECT_EQ(s.history.size(), 2500u);
  EXPECT_FALSE(s.history_loading_all);
  // The selection follows to the first commit.
  EXPECT_EQ(s.selected_commit, 2499u);
  w.frame();
  EXPECT_NE(w.control(std::string(COMMIT_ID_PREFIX) + object_id_hex(s.history.rows.back().id)),
            nullptr);
}

TEST(HistoryPagesWindow, ACommitsFilesAndAFilesDiffAgainstEitherParent) {
  TestRepo repo;
  repo.commit_files({{"a.txt", "one\n"}, {"b.txt", "b\n"}}, "root");
  repo.git({"checkout", "-q", "-b", "side"});
  repo.commit_files({{"side.txt", "s\n"}}, "side");
  repo.git({"checkout", "-q", "main"});
  repo.commit_files({{"a.txt", "one\ntwo\n"}}, "main work");
  repo.git({"merge", "-q", "--no-ff", "-m", "merge side", "side"});
  const std::string merge = repo.head();
  auto app = testing::app_for_repo(repo);
  app->set_screen(Screen::History);
  testing::WindowDriver w(*app, 1280, 800);
  const AppState& s = app->state();
  // The merge is selected: its files against parent 1, computed off the
  // window's thread.
  frames_until(w, [&] { return s.commit_contents.files.has_value(); });
  ASSERT_EQ(s.commit_contents.commit_id, merge);
  w.frame();
  const std::string side_file =
      std::string(COMMIT_FILE_ID_PREFIX) + merge + ":" + hex_encode("side.txt");
  ASSERT_NE(w.control(side_file), nullptr);
  EXPECT_EQ(w.control(side_file)->name, "A side.txt, +1 -0");
  const shell::AccessNode* toggle = w.control(ID_HISTORY_PARENT2);
  ASSERT_NE(toggle, nullptr);
  EXPECT_EQ(toggle->name, "against parent 2");

  // Against parent 2: what main brought in.
  w.click(ID_HISTORY_PARENT2);
  frames_until(w, [&] { return s.commit_contents.files.has_value(); });
  EXPECT_EQ(s.commit_contents.parent, 1u);
  w.frame();
  EXPECT_EQ(w.control(side_file), nullptr);
  const std::string a_file = std::string(COMMIT_FILE_ID_PREFIX) + merge + ":" + hex_encode("a.txt");
  ASSERT_NE(w.control(a_file), nullptr);
  EXPECT_EQ(w.control(a_file)->name, "M a.txt, +1 -0");
  EXPECT_EQ(lines(repo.git({"diff-tree", "--numstat", "-r", merge + "^2", merge})),
            std::vector<std::string>{"1\t0\ta.txt"});

  // A file selected shows its diff, read-only.
  w.click(a_file);
  frames_until(w, [&] { return !s.commit_contents.diff.empty(); });
  w.frame();
  EXPECT_FALSE(w.last().commit_diff_body.is_empty());
  const auto it = s.commit_contents.diff.find(FileDiffKey{"a.txt", true});
  ASSERT_NE(it, s.commit_contents.diff.end());
  EXPECT_EQ(added_count(it->second), 1u);
  EXPECT_TRUE(w.control(a_file)->selected);
  for (const shell::AccessNode& n : w.last().controls)
    EXPECT_FALSE(n.id.starts_with("git.hunk:")) << n.id;
}

const shell::Resource* find(const shell::Resource& r, const std::string& id) {
  if (r.id == id) return &r;
  for (const auto& c : r.children) {
    if (const auto* f = find(c, id)) return f;
  }
  return nullptr;
}

TEST(HistoryPagesDispatch, CommitFileOpensThroughItsResourceAction) {
  TestRepo repo;
  repo.commit_files({{"a.txt", "one\n"}}, "first");
  const std::string second = repo.commit_files({{"a.txt", "one\n2\n"}, {"n.txt", "n\n"}}, "second");
  repo.commit_files({{"c.txt", "c\n"}}, "third");
  auto app = testing::app_for_repo(repo);
  const auto tree = app->resources();
  ASSERT_TRUE(tree);
  const shell::Resource* commit = find(*tree, "git_client.commit:" + second);
  ASSERT_NE(commit, nullptr);
  std::vector<std::string> children;
  for (const shell::Resource& c : commit->children) children.push_back(c.id);
  const std::string file_id = "git_client.commit-file:" + second + ":" + hex_encode("n.txt");
  EXPECT_EQ(children,
            (std::vector<std::string>{
                "git_client.commit-file:" + second + ":" + hex_encode("a.txt"), file_id}));
  const shell::Resource* file = find(*tree, file_id);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->kind, "git_client.commit-file");
  // Beside "open", the file's history and blame (history_find_test.cpp).
  ASSERT_EQ(file->actions.size(), 3u);
  EXPECT_EQ(file->actions[0].name, "open");
  EXPECT_EQ(file->actions[0].payload_json,
            R"({"OpenCommitFile":{"id":")" + second + R"(","path":"n.txt","parent":0}})");

  EXPECT_TRUE(testing::view(*app, file->actions[0].payload_json).kind ==
              shell::DispatchOutcome::Kind::Ok);
  const AppState& s = app->state();
  EXPECT_EQ(s.screen, Screen::History);
  ASSERT_NE(s.selected_commit_info(), nullptr);
  EXPECT_EQ(s.selected_commit_info()->id, second);
  ASSERT_TRUE(s.commit_contents.selected_file);
  EXPECT_EQ((*s.commit_contents.files)[*s.commit_contents.selected_file].path, "n.txt");
  EXPECT_EQ(s.commit_contents.diff.count(FileDiffKey{"n.txt", true}), 1u);

  // A file the commit did not change, and a commit that does not exist.
  EXPECT_FALSE(testing::view(*app, R"({"OpenCommitFile":{"id":")" + second +
                                       R"(","path":"c.txt","parent":0}})")
                   .kind == shell::DispatchOutcome::Kind::Ok);
  EXPECT_FALSE(testing::view(*app, R"({"OpenCommitFile":{"id":")" + std::string(40, '0') +
                                       R"(","path":"a.txt","parent":0}})")
                   .kind == shell::DispatchOutcome::Kind::Ok);
}

}  // namespace
}  // namespace gitclient
