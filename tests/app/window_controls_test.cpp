// The automation tree: ids, names, roles and selection of the controls the
// last frame drew, on real repositories and the sample.
#include <gtest/gtest.h>

#include <set>

#include "app_fixture.h"
#include "window_driver.h"

namespace gitclient {
namespace {

using shell::AccessNode;
using shell::Role;
using testing::env_of;
using testing::WindowDriver;

// Every id of the tree, children included.
void collect(const std::vector<AccessNode>& nodes, std::vector<std::string>& out) {
  // Walks the tree depth first, with a parent's id before its children's. A node with an empty id
  // is left out, but its children are still visited.
  for (const AccessNode& n : nodes) {
    if (!n.id.empty()) out.push_back(n.id);
    collect(n.children, out);
  }
}

// Reads only the controls of the last frame drawn, so the result is empty until a frame has run.
std::vector<std::string> ids(const GitClientApp& app) {
  std::vector<std::string> out;
  collect(app.frame().controls, out);
  return out;
}

std::size_t count_prefix(const std::vector<std::string>& all, std::string_view prefix) {
  return static_cast<std::size_t>(std::count_if(
      all.begin(), all.end(), [&](const std::string& id) { return id.starts_with(prefix); }));
}

// Recurses into every child node. The id is printed so that a failing node can be named, even a
// nested one.
void expect_no_empty_bounds(const std::vector<AccessNode>& nodes) {
  for (const AccessNode& n : nodes) {
    EXPECT_FALSE(n.bounds.is_empty()) << n.id;
    expect_no_empty_bounds(n.children);
  }
}

class ModifiedFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string before, after;
    for (int i = 1; i <= 20; ++i) {
      before += "line " + std::to_string(i) + "\n";
      // Only i == 2 and i == 18 get "new "; every other line keeps its committed text.
      after += (i == 2 || i == 18 ? "new " : "line ") + std::to_string(i) + "\n";
    }
    repo.commit_files({{"a.txt", before}}, "initial");
    repo.write("a.txt", after);
    app = testing::app_for_repo(repo);
    // A failed ASSERT in SetUp skips the test body, so the tests can use app without checking it.
    ASSERT_TRUE(app);
  }
  testing_support::TestRepo repo;
  std::unique_ptr<GitClientApp> app;
};

// Change row ids follow the form git.change.<verb>:<area>:<path>, and the bar's ids carry the area
// after a colon.
TEST_F(ModifiedFileTest, ChangeRowsHunksAndBarControls) {
  WindowDriver w(*app, 1280, 800);
  w.frame();
  const AccessNode* open = w.control("git.change.open:Unstaged:a.txt");
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->role, Role::ListItem);
  EXPECT_EQ(open->name, "Open a.txt diff, M");
  // The first unstaged change is selected without any input, which is why the hunk controls below
  // exist on the first frame.
  EXPECT_TRUE(open->selected);
  const AccessNode* stage = w.control("git.change.Stage:Unstaged:a.txt");
  ASSERT_NE(stage, nullptr);
  EXPECT_EQ(stage->role, Role::Button);
  EXPECT_EQ(stage->name, "Stage a.txt");
  ASSERT_NE(w.control("git.changes.stage-all:Unstaged"), nullptr);
  EXPECT_EQ(w.control("git.changes.stage-all:Unstaged")->name, "Stage all changes");
  // Nothing staged: no commit button and no unstage-all link.
  EXPECT_EQ(w.control("git.changes.commit"), nullptr);
  EXPECT_EQ(w.control("git.changes.unstage-all:Staged"), nullptr);

  const AccessNode* discard = w.control("git.hunk:1:Discard");
  ASSERT_NE(discard, nullptr);
  EXPECT_EQ(discard->name, "Discard hunk");
  ASSERT_NE(w.control("git.hunk:1:Toggle"), nullptr);
  EXPECT_EQ(w.control("git.hunk:1:Toggle")->name, "Stage hunk");
  ASSERT_NE(w.control("git.hunk:0:Toggle"), nullptr);
  ASSERT_NE(w.control("git.discard-file"), nullptr);
  EXPECT_EQ(w.control("git.discard-file")->name, "Discard file changes");

  const AccessNode* message = w.control("git.commit-message");
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(message->role, Role::TextInput);
  EXPECT_EQ(message->name, "Commit message");
  EXPECT_EQ(w.control("git.diff-layout")->name, "Diff layout");
  EXPECT_EQ(w.control("git.syntax-highlight")->name, "Syntax highlighting");
  EXPECT_EQ(w.control("git.status")->role, Role::StatusText);

  // The tabs sit in one group; the current one is selected.
  const AccessNode* group = nullptr;
  // Only top-level nodes are searched, and the last Group found wins.
  for (const AccessNode& n : app->frame().controls) {
    if (n.role == Role::Group) group = &n;
  }
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->name, "Repository view");
  ASSERT_EQ(group->children.size(), 3u);
  const char* want_ids[] = {"git.screen.changes", "git.screen.history", "git.screen.branches"};
  const char* want_names[] = {"Changes", "History", "Branches & Remotes"};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(group->children[i].id, want_ids[i]);
    EXPECT_EQ(group->children[i].name, want_names[i]);
    // Only the first tab, Changes, is selected on a fresh window.
    EXPECT_EQ(group->children[i].selected, i == 0);
  }
  expect_no_empty_bounds(app->frame().controls);
}

TEST_F(ModifiedFileTest, StagedSideNamesAndNoDiscard) {
  // The staging is done outside the app, so reload makes it read the repository again before the
  // frame.
  repo.git({"add", "a.txt"});
  app->reload();
  WindowDriver w(*app, 1280, 800);
  w.frame();
  ASSERT_NE(w.control("git.change.Unstage:Staged:a.txt"), nullptr);
  EXPECT_EQ(w.control("git.change.Unstage:Staged:a.txt")->name, "Unstage a.txt");
  EXPECT_EQ(w.control("git.changes.unstage-all:Staged")->name, "Unstage all changes");
  ASSERT_NE(w.control("git.changes.commit"), nullptr);
  EXPECT_EQ(w.control("git.changes.commit")->name, "Commit staged changes");
  // Both hunks are now staged, so hunk 0 offers Unstage, and nothing on the staged side offers
  // Discard.
  EXPECT_EQ(w.control("git.hunk:0:Toggle")->name, "Unstage hunk");
  EXPECT_EQ(w.control("git.hunk:0:Discard"), nullptr);
  EXPECT_EQ(w.control("git.discard-file"), nullptr);
}

TEST_F(ModifiedFileTest, NarrowOpenFlapLeavesOutWhatLiesUnderTheScrim) {
  // A second app is built with the flap open from the environment. At width 700 the layout counts
  // as narrow, so the flap covers the diff.
  auto narrow = testing::app_for_repo(repo, env_of({{"GIT_CLIENT_FLAP_OPEN", "1"}}));
  WindowDriver w(*narrow, 700, 800);
  w.frame();
  // Prefix counts check that no screen tab and no hunk control is present at all, whatever its
  // index.
  const auto all = ids(*narrow);
  EXPECT_EQ(w.control("git.status"), nullptr);
  EXPECT_EQ(count_prefix(all, "git.screen."), 0u);
  EXPECT_EQ(w.control("git.diff-layout"), nullptr);
  EXPECT_EQ(w.control("git.syntax-highlight"), nullptr);
  EXPECT_EQ(count_prefix(all, "git.hunk:"), 0u);
  EXPECT_EQ(w.control("git.discard-file"), nullptr);
  EXPECT_NE(w.control("git.change.open:Unstaged:a.txt"), nullptr);
  EXPECT_NE(w.control("git.commit-message"), nullptr);
  ASSERT_NE(w.control("git.navigation-toggle"), nullptr);
  EXPECT_EQ(w.control("git.navigation-toggle")->name, "Hide repository navigation");

  // Closed, the bar and the diff are back and the rows are gone.
  w.key(shell::Key::Escape);
  w.settle();
  EXPECT_EQ(w.control("git.navigation-toggle")->name, "Show repository navigation");
  EXPECT_NE(w.control("git.status"), nullptr);
  EXPECT_NE(w.control("git.hunk:1:Discard"), nullptr);
  EXPECT_EQ(w.control("git.change.open:Unstaged:a.txt"), nullptr);
  EXPECT_EQ(w.control("git.commit-message"), nullptr);
}

// 405 commits are made, but only the first 400 are loaded, so 400 commit nodes are expected.
TEST(WindowControlsTest, EveryCommitOfTheHistoryWindowIsANode) {
  testing_support::TestRepo repo;
  testing::make_linear_history(repo, 405);
  auto app = testing::app_for_repo(repo, env_of({{"GIT_CLIENT_SCREEN", "history"}}));
  WindowDriver w(*app, 1280, 800);
  w.frame();
  const auto all = ids(*app);
  EXPECT_EQ(count_prefix(all, "git.commit:"), 400u);
  const std::string head = repo.head();
  const AccessNode* first = w.control("git.commit:" + head);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->role, Role::ListItem);
  EXPECT_TRUE(first->selected);
  const CommitInfo& c = app->state().snapshot.commits.front();
  // The head is the last commit made, so its row name uses "Change 405", the author and the date
  // text held in the first loaded commit.
  EXPECT_EQ(first->name, "Change 405 by A U Thor, " + c.relative_date);

  // A row far below the visible part is selected (and scrolled to) by its id.
  const std::string far = app->state().snapshot.commits[300].id;
  // Performing the row's id selects index 300, and the next frame scrolls the list so that the
  // whole row lies between the list's top and bottom.
  EXPECT_TRUE(app->perform_action("git.commit:" + far, shell::ActionRequest{}));
  EXPECT_EQ(app->state().selected_commit, 300u);
  w.frame();
  const shell::Rect& row = w.last().history_rows[300];
  EXPECT_GE(row.top, w.last().history_list.top);
  EXPECT_LE(row.bottom, w.last().history_list.bottom);
  EXPECT_TRUE(w.control("git.commit:" + far)->selected);

  // The list scrolls by 36 a line and not past its content.
  app->state().history_scroll = 0;
  // One wheel line toward negative values scrolls the list down by 36 from 0.
  w.wheel_lines({100, 300}, -1);
  EXPECT_EQ(app->state().history_scroll, 36);
  // A huge wheel amount is clamped, so the scroll stops at the content height minus the list
  // height.
  w.wheel_lines({100, 300}, -100000);
  // Its content is the rows loaded so far: scrolled to the end, the list asks
  // for the commits past the first 400.
  const double content =
      history_content_height(app->state().history.size(), w.last().history_metrics);
  // (The search box above the list takes its height from the list's.)
  EXPECT_DOUBLE_EQ(app->state().history_scroll, content - w.last().history_list.height());
  // Right of the list the detail scrolls, never above its top and never
  // past its end: this short one fits and stays where it is.
  w.wheel_lines({1000, 300}, 2);
  // The detail is shorter than its pane, so neither direction moves its scroll off 0.
  EXPECT_EQ(app->state().detail_scroll, 0);
  w.wheel_lines({1000, 300}, -1);
  ASSERT_LT(w.last().detail_content_height, w.last().commit_detail.height());
  EXPECT_EQ(app->state().detail_scroll, 0);
}

TEST(WindowControlsTest, ClicksOnRowsScrolledOutOfTheListDoNothing) {
  testing_support::TestRepo repo;
  testing::make_linear_history(repo, 30);
  auto app = testing::app_for_repo(repo, env_of({{"GIT_CLIENT_SCREEN", "history"}}));
  WindowDriver w(*app, 1280, 800);
  // The scroll is set before the first frame, so that frame is drawn already scrolled by 100.
  app->state().history_scroll = 100;
  w.frame();
  // A row now reaches up behind the top bar; a click on the bar over it
  // selects nothing.
  const shell::Rect list = w.last().history_list;
  std::optional<std::size_t> hidden;
  for (std::size_t i = 0; i < w.last().history_rows.size(); ++i) {
    const shell::Rect& r = w.last().history_rows[i];
    // The chosen row starts more than 4 above the list's top but ends more than 4 below the
    // window's top, so it is partly drawn behind the top bar.
    if (r.top < list.top - 4 && r.bottom > 4) hidden = i;
  }
  ASSERT_TRUE(hidden);
  const shell::Rect row = w.last().history_rows[*hidden];
  // Selection 5 is set first, so any change made by the first click would show.
  app->state().selected_commit = 5;
  // Beside the repository's name, which is the switcher's button.
  const double x = std::max(row.left + 60, w.last().switcher_button.right + 8);
  // The y value is kept at 2 or more, so the click lands inside the window and on the bar over the
  // row.
  w.click(shell::Point{x, std::max(row.top, 0.0) + 2});
  EXPECT_EQ(app->state().selected_commit, 5u);
  // Its visible part does select it.
  w.click(shell::Point{x, list.top + 2});
  EXPECT_EQ(app->state().selected_commit, *hidden);
}

TEST(WindowControlsTest, BranchesScreenNodes) {
  testing_support::TestRepo repo;
  repo.commit_files({{"a.txt", "a\n"}}, "initial");
  repo.git({"branch", "topic"});
  repo.write("a.txt", "stashed\n");
  repo.git({"stash", "push", "-m", "keep this"});
  // The panels screen is chosen through the environment; one topic branch and one stash give it
  // rows to draw.
  auto app = testing::app_for_repo(repo, env_of({{"GIT_CLIENT_SCREEN", "panels"}}));
  WindowDriver w(*app, 1280, 800);
  w.frame();
  const std::vector<std::pair<std::string, std::string>> want = {
      {"git.remote.fetch", "Fetch from remote"},   {"git.remote.pull", "Pull from remote"},
      {"git.remote.push", "Push to remote"},       {"git.branch.checkout:topic", "Check out topic"},
      {"git.branch.delete:topic", "Delete topic"}, {"git.stash.apply:0", "Apply stash 0"},
      {"git.new-branch-name", "New branch name"},  {"git.create-branch", "Create branch"},
  };
  for (const auto& [id, name] : want) {
    const AccessNode* n = w.control(id);
    ASSERT_NE(n, nullptr) << id;
    EXPECT_EQ(n->name, name) << id;
  }
  EXPECT_EQ(w.control("git.new-branch-name")->role, Role::TextInput);
  // The current branch is neither checked out again nor deleted.
  EXPECT_EQ(w.control("git.branch.checkout:main"), nullptr);
  EXPECT_EQ(w.control("git.branch.delete:main"), nullptr);
  expect_no_empty_bounds(app->frame().controls);

  // Clicking by id applies stash 0, and the file's text comes back as the stash stored it.
  w.click("git.stash.apply:0");
  EXPECT_EQ(repo.read("a.txt"), "stashed\n");
}

TEST(WindowControlsTest, EmptyStateHasThePathAndOpen) {
  // The app starts from an empty snapshot and is marked as having no repository, so the frame
  // draws the empty state.
  auto app = std::make_unique<GitClientApp>(LoadedSnapshot{}, testing::english(), env_of({}));
  app->set_no_repository(true);
  WindowDriver w(*app, 1280, 800);
  w.frame();
  const auto& controls = app->frame().controls;
  // The path and Open, then the switcher's commands (no recent repositories).
  ASSERT_EQ(controls.size(), 5u);
  // The switcher's three commands follow the path input and the Open button in the list.
  EXPECT_EQ(controls[2].id, "git.switcher.open");
  EXPECT_EQ(controls[3].id, "git.switcher.clone");
  EXPECT_EQ(controls[4].id, "git.switcher.new-repository");
  EXPECT_EQ(controls[0].id, "git.open-path");
  EXPECT_EQ(controls[0].role, Role::TextInput);
  EXPECT_EQ(controls[0].name, "Repository path");
  EXPECT_EQ(controls[1].id, "git.open-repository");
  EXPECT_EQ(controls[1].role, Role::Button);
  EXPECT_EQ(controls[1].name, "Open repository");
  EXPECT_EQ(app->accessibility().description, "Open a repository");

  // Through the semantic actions: a path, then Open.
  testing_support::TestRepo repo;
  repo.commit_files({{"a.txt", "a\n"}}, "initial");
  // SetValue carries the repository's path as the text for the path input, and Open then loads
  // that repository.
  EXPECT_TRUE(app->perform_action(
      "git.open-path", shell::ActionRequest{shell::SemanticAction::SetValue, repo.str()}));
  EXPECT_TRUE(app->perform_action("git.open-repository", shell::ActionRequest{}));
  EXPECT_FALSE(app->state().no_repository);
  // Opening clears the empty state and leaves no control focused.
  EXPECT_EQ(app->state().focus, Focus::None);
}

}  // namespace
}  // namespace gitclient
