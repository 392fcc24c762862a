// Deleting branches: a merged one at once, an unmerged one only after a
// second click on the same control (or through "force-delete"), with the
// deleted tip named on the status line. Cross-checked with git.
#include <gtest/gtest.h>

#include "app/launch.h"
#include "app_fixture.h"
#include "draw/branches_view.h"
#include "draw/rebase_view.h"
#include "window_driver.h"

namespace gitclient {
namespace {

using testing::change;
using testing::english;
using testing::env_of;
using testing::WindowDriver;
using testing_support::trim_newlines;
using Kind = shell::DispatchOutcome::Kind;

const shell::Resource* find(const shell::Resource& r, const std::string& id) {
  if (r.id == id) return &r;
  for (const auto& c : r.children) {
    if (const auto* f = find(c, id)) return f;
  }
  return nullptr;
}

const shell::ActionSpec* action(const shell::Resource& r, const std::string& name) {
  for (const auto& a : r.actions) {
    if (a.name == name) return &a;
  }
  return nullptr;
}

// main with a branch merged into it ("done") and one that is not ("feature/x").
class BranchDeleteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    repo.commit_files({{"a.txt", "one\n"}}, "initial");
    repo.git({"branch", "done"});
    repo.git({"checkout", "-q", "-b", "feature/x"});
    repo.commit_files({{"b.txt", "only here\n"}}, "unmerged work");
    repo.git({"checkout", "-q", "main"});
    feature_tip = trim_newlines(repo.git({"rev-parse", "--short=7", "feature/x"}));
    app = testing::app_for_repo(repo);
    ASSERT_TRUE(app);
  }
  std::string branches() const {
    return repo.git({"for-each-ref", "--format=%(refname:short)", "refs/heads"});
  }
  testing_support::TestRepo repo;
  std::unique_ptr<GitClientApp> app;
  std::string feature_tip;
};

TEST_F(BranchDeleteTest, UnmergedBranchNeedsASecondClickOnTheSameControl) {
  WindowDriver w(*app, 1280, 800);
  w.frame();
  w.click("git.screen.branches");
  w.frame();
  const std::string id = "git.branch.delete:feature/x";
  ASSERT_NE(w.control(id), nullptr);
  EXPECT_EQ(w.control(id)->name, "Delete feature/x");

  // The first click arms the control; the branch stays.
  w.click(id);
  w.frame();
  EXPECT_EQ(branches(), "done\nfeature/x\nmain\n");
  ASSERT_NE(w.control(id), nullptr);
  EXPECT_EQ(w.control(id)->name, "Delete unmerged branch? feature/x");
  EXPECT_GE(w.control(id)->bounds.width(), 100);

  // Armed, the row shows the button beside its id, not the row's links
  // (they lay under the wider button, and over each other).
  const std::string merge = "git.branch.merge:feature/x";
  const std::string rebase = std::string(REBASE_ONTO_PREFIX) + "feature/x";
  EXPECT_EQ(w.control(merge), nullptr);
  EXPECT_EQ(w.control(rebase), nullptr);

  // A click elsewhere disarms it.
  w.click(shell::Point{640, 780});
  w.frame();
  EXPECT_EQ(w.control(id)->name, "Delete feature/x");
  ASSERT_NE(w.control(merge), nullptr);
  ASSERT_NE(w.control(rebase), nullptr);
  EXPECT_FALSE(w.control(merge)->bounds.intersects(w.control(rebase)->bounds));
  EXPECT_LE(w.control(merge)->bounds.right, w.control(id)->bounds.left);
  w.click(id);
  w.frame();

  // The second click deletes it, like git branch -D, and names the tip.
  w.click(id);
  w.frame();
  EXPECT_EQ(branches(), "done\nmain\n");
  EXPECT_EQ(w.control(id), nullptr);
  EXPECT_EQ(w.control("git.status")->name, "Deleted feature/x (was " + feature_tip + ")");
}

// The window's first read does not find out which branches are merged (a
// branch merged long ago costs a walk down the history): the click asks,
// and the same two clicks delete an unmerged branch, one a merged one.
TEST_F(BranchDeleteTest, TheFirstScreensBranchesAreAskedAtTheClick) {
  auto first = build_launch_app(english(), repo.str(), false, LaunchLoad::FirstScreen, env_of({}));
  ASSERT_TRUE(first);
  WindowDriver w(*first, 1280, 800);
  w.frame();
  w.click("git.screen.branches");
  w.frame();
  const std::string id = "git.branch.delete:feature/x";
  w.click(id);
  w.frame();
  EXPECT_EQ(branches(), "done\nfeature/x\nmain\n");
  ASSERT_NE(w.control(id), nullptr);
  EXPECT_EQ(w.control(id)->name, "Delete unmerged branch? feature/x");
  w.click(id);
  w.frame();
  EXPECT_EQ(branches(), "done\nmain\n");

  w.click("git.branch.delete:done");
  w.frame();
  EXPECT_EQ(branches(), "main\n");
}

TEST_F(BranchDeleteTest, MergedBranchGoesAtTheFirstClick) {
  const std::string done_tip = trim_newlines(repo.git({"rev-parse", "--short=7", "done"}));
  WindowDriver w(*app, 1280, 800);
  w.frame();
  w.click("git.screen.branches");
  w.frame();
  w.click("git.branch.delete:done");
  w.frame();
  EXPECT_EQ(branches(), "feature/x\nmain\n");
  EXPECT_EQ(w.control("git.status")->name, "Deleted done (was " + done_tip + ")");
}

// Through the resource tree: "delete" refuses an unmerged branch as `git
// branch -d` does; "force-delete" deletes it as `git branch -D` does.
TEST_F(BranchDeleteTest, ResourceDeleteRefusesAndForceDeleteDeletes) {
  const auto git_refusal = repo.git_result({"branch", "-d", "feature/x"});
  ASSERT_NE(git_refusal.status, 0);
  ASSERT_NE(git_refusal.err.find("not fully merged"), std::string::npos);

  auto tree = app->resources();
  ASSERT_TRUE(tree);
  const shell::Resource* branch = find(*tree, "git_client.branch:666561747572652f78");
  ASSERT_NE(branch, nullptr);
  const shell::ActionSpec* del = action(*branch, "delete");
  const shell::ActionSpec* force = action(*branch, "force-delete");
  ASSERT_NE(del, nullptr);
  ASSERT_NE(force, nullptr);
  EXPECT_TRUE(force->is_destructive);
  EXPECT_EQ(force->payload_json, R"({"ForceDeleteBranch":{"name":"feature/x"}})");

  const auto refused = change(*app, del->payload_json);
  ASSERT_EQ(refused.kind, Kind::Failed);
  EXPECT_EQ(refused.error.message,
            "delete branch feature/x: the branch 'feature/x' is not fully merged");
  EXPECT_EQ(branches(), "done\nfeature/x\nmain\n");

  ASSERT_EQ(change(*app, force->payload_json).kind, Kind::Ok);
  EXPECT_EQ(branches(), "done\nmain\n");
  EXPECT_EQ(app->state().status_notice, "Deleted feature/x (was " + feature_tip + ")");
}

// origin/HEAD names another branch: it is neither listed nor offered.
TEST_F(BranchDeleteTest, SymbolicRemoteHeadIsNotOffered) {
  repo.git({"update-ref", "refs/remotes/origin/main", "main"});
  repo.git({"symbolic-ref", "refs/remotes/origin/HEAD", "refs/remotes/origin/main"});
  app = testing::app_for_repo(repo);
  auto tree = app->resources();
  ASSERT_TRUE(tree);
  EXPECT_NE(find(*tree, "git_client.branch:6f726967696e2f6d61696e"), nullptr);  // origin/main
  EXPECT_EQ(find(*tree, "git_client.branch:6f726967696e2f48454144"), nullptr);  // origin/HEAD
  WindowDriver w(*app, 1280, 800);
  w.frame();
  w.click("git.screen.branches");
  w.frame();
  EXPECT_NE(w.control("git.branch.checkout:origin/main"), nullptr);
  EXPECT_EQ(w.control("git.branch.checkout:origin/HEAD"), nullptr);
}

}  // namespace
}  // namespace gitclient
