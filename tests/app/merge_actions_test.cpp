// Merge, cherry-pick, revert, reset and the pull's choice over diverged
// branches through the whole program: dispatched operations (as --invoke
// sends them), the resource tree and the window's controls.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "app_fixture.h"
#include "engine/pull_reconcile.h"
#include "engine/remote_job.h"
#include "window_driver.h"

namespace gitclient {
namespace {

using Kind = shell::DispatchOutcome::Kind;
using testing::change;
using testing::WindowDriver;
using testing_support::TempDir;
using testing_support::TestRepo;
using testing_support::trim_newlines;

// main and topic both changed f.txt (when `conflicting`) since base.
void diverged(TestRepo& r, bool conflicting) {
  // f.txt and g.txt form the shared base. With `conflicting`, both sides rewrite f.txt, so a merge
  // stops on it. Without it, topic changes g.txt and main rewrites f.txt with its old content and
  // adds h.txt, so a merge applies cleanly.
  r.commit_files({{"f.txt", "base\n"}, {"g.txt", "g\n"}}, "base");
  r.git({"checkout", "-q", "-b", "topic"});
  r.commit_files({{conflicting ? "f.txt" : "g.txt", "topic\n"}}, "topic work");
  r.git({"checkout", "-q", "main"});
  r.commit_files({{"f.txt", conflicting ? "main\n" : "base\n"}, {"h.txt", "h\n"}}, "main work");
}

std::string parents(const TestRepo& r) {
  // %P lists HEAD's parents as full ids separated by spaces; a merge commit therefore gives 40 + 1
  // + 40 = 81 characters.
  return trim_newlines(r.git({"log", "-1", "--format=%P"}));
}

// Depth-first search for an exact id match; returns null when no resource in the subtree has that
// id.
const shell::Resource* find(const shell::Resource& r, const std::string& id) {
  if (r.id == id) return &r;
  for (const auto& c : r.children) {
    if (const auto* f = find(c, id)) return f;
  }
  return nullptr;
}

// Action names in their original order, so an index into this list is also an index into
// r.actions.
std::vector<std::string> names(const shell::Resource& r) {
  std::vector<std::string> out;
  for (const auto& a : r.actions) out.push_back(a.name);
  return out;
}

TEST(MergeActions, DispatchedMergeStopsOnConflictsAndTheCommitConcludesIt) {
  TestRepo repo;
  diverged(repo, true);
  auto app = testing::app_for_repo(repo);
  ASSERT_NE(app, nullptr);
  auto merged = change(*app, R"({"MergeBranch":{"name":"topic"}})");
  ASSERT_EQ(merged.kind, Kind::Ok) << merged.error.message;
  const RepoSnapshot& s = app->state().snapshot;
  EXPECT_EQ(s.in_progress.kind, OperationKind::Merge);
  ASSERT_EQ(s.conflicts.size(), 1u);
  // While the merge is stopped, the commit box is prefilled with git's merge message.
  EXPECT_EQ(app->state().commit_input.text(), "Merge branch 'topic'");
  EXPECT_NE(app->state().status_notice.value_or("").find("stopped on 1 conflicted file"),
            std::string::npos);
  // "u UU " is porcelain v2's entry for a path both sides modified that is still unmerged.
  EXPECT_EQ(repo.git({"status", "--porcelain=v2"}).substr(0, 5), "u UU ");

  // Taking theirs resolves f.txt with topic's content, which the commit then records.
  ASSERT_EQ(change(*app, R"({"TakeTheirs":{"path":"f.txt"}})").kind, Kind::Ok);
  auto committed = change(*app, R"({"Commit":{"message":"Merge branch 'topic'"}})");
  ASSERT_EQ(committed.kind, Kind::Ok) << committed.error.message;
  // The parents must be main's previous head followed by topic, in that order.
  EXPECT_EQ(parents(repo), trim_newlines(repo.git({"rev-parse", "HEAD^1"})) + " " +
                               trim_newlines(repo.git({"rev-parse", "topic"})));
  EXPECT_FALSE(repo.exists(".git/MERGE_HEAD"));
  EXPECT_EQ(repo.read("f.txt"), "topic\n");
}

TEST(MergeActions, DispatchedOperationsRefuseWhatGitRefusesWithTheReason) {
  TestRepo repo;
  diverged(repo, false);
  // topic changes g.txt, so this uncommitted edit makes git refuse the merge rather than overwrite
  // it.
  repo.write("g.txt", "local edit\n");
  auto app = testing::app_for_repo(repo);
  const std::string before = repo.git({"status", "--porcelain=v2"}) + repo.head();
  auto merged = change(*app, R"({"MergeBranch":{"name":"topic"}})");
  EXPECT_EQ(merged.kind, Kind::Failed);
  EXPECT_NE(merged.error.message.find("would be overwritten by merge: g.txt"), std::string::npos)
      << merged.error.message;
  // An unknown branch and an unknown reset mode fail as well; none of the three requests may
  // change the status or the head.
  EXPECT_EQ(change(*app, R"({"MergeBranch":{"name":"nope"}})").kind, Kind::Failed);
  EXPECT_EQ(change(*app, R"({"ResetBranch":{"id":"HEAD","mode":"sideways"}})").kind, Kind::Failed);
  EXPECT_EQ(repo.git({"status", "--porcelain=v2"}) + repo.head(), before);
}

TEST(MergeActions, ResourcesOfferTheActionsOnBranchesCommitsAndRemotes) {
  TestRepo repo;
  diverged(repo, false);
  // origin points at the repository itself, just so that a remote shows up in the tree.
  repo.git({"remote", "add", "origin", repo.str()});
  auto app = testing::app_for_repo(repo);
  auto tree = app->resources();
  ASSERT_TRUE(tree);
  const shell::Resource* topic = find(*tree, "git_client.branch:746f706963");
  ASSERT_NE(topic, nullptr);
  const std::vector<std::string> topic_actions = names(*topic);
  const auto merge = std::find(topic_actions.begin(), topic_actions.end(), "merge");
  ASSERT_NE(merge, topic_actions.end());
  // The iterator's distance into the names list gives the index of the same action in
  // topic->actions.
  EXPECT_EQ(topic->actions[merge - topic_actions.begin()].payload_json,
            R"({"MergeBranch":{"name":"topic"}})");
  const std::string head = repo.head();
  const shell::Resource* commit = find(*tree, "git_client.commit:" + head);
  ASSERT_NE(commit, nullptr);
  // The commit's last six actions must be these, in this order; any actions before them are not
  // checked.
  const std::vector<std::string> expected = {"cherry-pick", "cherry-pick-with-note", "revert",
                                             "reset-soft",  "reset-mixed",           "reset-hard"};
  const std::vector<std::string> all = names(*commit);
  ASSERT_GE(all.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(all.end() - expected.size(), all.end()), expected);
  EXPECT_EQ(commit->actions.back().payload_json,
            R"({"ResetBranch":{"id":")" + head + R"(","mode":"hard"}})");
  EXPECT_TRUE(commit->actions.back().is_destructive);
  // Only the hard reset is marked destructive; reset-mixed, the one before it, is not.
  EXPECT_FALSE(commit->actions[all.size() - 2].is_destructive);
  const shell::Resource* origin = find(*tree, "git_client.remote:6f726967696e");
  ASSERT_NE(origin, nullptr);
  const std::vector<std::string> origin_actions = names(*origin);
  EXPECT_NE(std::find(origin_actions.begin(), origin_actions.end(), "pull-merge"),
            origin_actions.end());
  EXPECT_NE(std::find(origin_actions.begin(), origin_actions.end(), "pull-rebase"),
            origin_actions.end());
}

TEST(MergeActions, WindowMergesABranchFromItsRow) {
  TestRepo repo;
  diverged(repo, false);
  auto app = testing::app_for_repo(repo);
  WindowDriver window(*app, 1200, 800);
  app->set_screen(Screen::Branches);
  // The controls are looked up only after a frame has been drawn.
  window.frame();
  const shell::AccessNode* link = window.control("git.branch.merge:topic");
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->name, "Merge topic into the current branch");
  window.click("git.branch.merge:topic");
  EXPECT_EQ(trim_newlines(repo.git({"log", "-1", "--format=%s"})), "Merge branch 'topic'");
  // 81 characters: two 40-character ids and the space between them.
  EXPECT_EQ(parents(repo).size(), 81u);  // two full ids
  EXPECT_FALSE(app->state().status_error.has_value());
}

TEST(MergeActions, WindowRevertsAndResetsFromTheCommitDetail) {
  TestRepo repo;
  repo.commit_files({{"f.txt", "a\n"}}, "base");
  const std::string base = repo.head();
  repo.commit_files({{"g.txt", "g\n"}}, "second");
  repo.commit_files({{"h.txt", "h\n"}}, "third");
  auto app = testing::app_for_repo(repo);
  WindowDriver window(*app, 1200, 800);
  app->set_screen(Screen::History);
  // History is listed newest first, so index 1 is "second" and the last index is "base".
  app->select_commit(1);  // "second"
  window.frame();
  ASSERT_NE(window.control("git.commit.revert"), nullptr);
  // Reverting "second" removes the g.txt that commit added.
  window.click("git.commit.revert");
  EXPECT_EQ(trim_newlines(repo.git({"log", "-1", "--format=%s"})), "Revert \"second\"");
  EXPECT_FALSE(repo.exists("g.txt"));

  // A hard reset needs a second click on the armed control.
  repo.write("f.txt", "local\n");
  // refresh() picks up the local edit, so the hard reset has uncommitted work to throw away.
  app->refresh();
  app->set_screen(Screen::History);
  app->select_commit(app->state().snapshot.commits.size() - 1);  // "base"
  window.frame();
  const std::string before = repo.head();
  // The first click only arms the control: the head does not move and the control's name changes
  // to ask for a second click.
  window.click("git.commit.reset-hard");
  window.frame();
  EXPECT_EQ(repo.head(), before);
  const shell::AccessNode* armed = window.control("git.commit.reset-hard");
  ASSERT_NE(armed, nullptr);
  EXPECT_NE(armed->name.find("Click again"), std::string::npos);
  // The second click resets to base: the revert commit and "third" are dropped, f.txt gets base's
  // content back and the worktree ends up clean.
  window.click("git.commit.reset-hard");
  EXPECT_EQ(repo.head(), base);
  EXPECT_EQ(repo.read("f.txt"), "a\n");
  EXPECT_EQ(repo.git({"status", "--porcelain=v2"}), "");
}

TEST(MergeActions, DispatchedCherryPickAddsGitsNote) {
  TestRepo repo;
  diverged(repo, false);
  const std::string picked = trim_newlines(repo.git({"rev-parse", "topic"}));
  auto app = testing::app_for_repo(repo);
  // With "note" true the picked commit's id is appended to the message, in the same form git
  // cherry-pick -x writes.
  auto outcome = change(*app, R"({"CherryPick":{"id":")" + picked + R"(","note":true}})");
  ASSERT_EQ(outcome.kind, Kind::Ok) << outcome.error.message;
  EXPECT_EQ(repo.git({"log", "-1", "--format=%B"}),
            "topic work\n\n(cherry picked from commit " + picked + ")\n\n");
}

// A pull over diverged branches refuses and offers Merge and Rebase; each
// pulls again and merges or rebases.
TEST(MergeActions, WindowOffersMergeOrRebaseAfterADivergedPull) {
  TempDir upstream_dir("gc-pull-choice");
  TestRepo seed;
  seed.commit_files({{"f.txt", "base\n"}}, "base");
  const std::string bare = (upstream_dir.path() / "up.git").string();
  testing_support::run({"git", "clone", "-q", "--bare", seed.str(), bare});
  TestRepo repo;
  repo.git({"remote", "add", "origin", bare});
  repo.git({"fetch", "-q", "origin"});
  repo.git({"checkout", "-q", "-B", "main", "--track", "origin/main"});
  seed.commit_files({{"u.txt", "upstream\n"}}, "upstream work");
  seed.git({"push", "-q", bare, "main"});
  // The local commit is made after upstream has gained one, so the branches have diverged before
  // the first pull.
  repo.commit_files({{"l.txt", "local\n"}}, "local work");

  auto app = testing::app_for_repo(repo);
  // The worker runs on the test's thread.
  app->set_remote_spawner([](RemoteJob job) {
    run_remote_job(std::move(job));
    return Status{};
  });
  WindowDriver window(*app, 1200, 800);
  app->set_screen(Screen::Branches);
  window.frame();
  // The pull is refused because the branches have diverged; the error carries the advice text and
  // a choice band appears.
  window.click("git.remote.pull");
  app->poll_remote();
  window.frame();
  EXPECT_NE(app->state().status_error.value_or("").find(PULL_DIVERGED_ADVICE), std::string::npos);
  const shell::AccessNode* band = window.control("git.pull-choice");
  ASSERT_NE(band, nullptr);
  EXPECT_EQ(band->name, "main has diverged from its upstream: merge or rebase?");
  ASSERT_NE(window.control("git.pull-choice.rebase"), nullptr);

  // Choosing merge pulls again and creates a merge commit whose message is git's default, naming
  // the upstream path without ".git".
  window.click("git.pull-choice.merge");
  app->poll_remote();
  window.frame();
  EXPECT_FALSE(app->state().status_error.has_value()) << *app->state().status_error;
  // The band is gone once the choice has been made.
  EXPECT_EQ(window.control("git.pull-choice"), nullptr);
  EXPECT_EQ(parents(repo).size(), 81u);
  EXPECT_EQ(trim_newlines(repo.git({"log", "-1", "--format=%s"})),
            "Merge branch 'main' of " + (upstream_dir.path() / "up").string());

  // Diverged again: Rebase replays the local commit onto the upstream.
  seed.git({"pull", "-q", bare, "main"});
  seed.commit_files({{"v.txt", "upstream\n"}}, "more upstream work");
  seed.git({"push", "-q", bare, "main"});
  repo.commit_files({{"m.txt", "local\n"}}, "more local work");
  // Pulling again after both sides have moved brings the band back, and the rebase choice is taken
  // this time.
  window.click("git.remote.pull");
  app->poll_remote();
  window.frame();
  ASSERT_NE(window.control("git.pull-choice.rebase"), nullptr);
  window.click("git.pull-choice.rebase");
  app->poll_remote();
  window.frame();
  EXPECT_FALSE(app->state().status_error.has_value()) << *app->state().status_error;
  EXPECT_EQ(window.control("git.pull-choice"), nullptr);
  // The merge is left out and both local commits are replayed, as git does.
  EXPECT_EQ(repo.git({"rev-parse", "HEAD~2"}), repo.git({"rev-parse", "origin/main"}));
  EXPECT_EQ(repo.git({"log", "-2", "--format=%s"}), "more local work\nlocal work\n");
  EXPECT_EQ(repo.git({"status", "--porcelain=v2"}), "");
}

}  // namespace
}  // namespace gitclient
