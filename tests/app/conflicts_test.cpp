// Conflicts through the whole program: dispatched operations, the resource
// tree and the window (rows, the conflict view's buttons, the operation bar).
#include <gtest/gtest.h>

#include <string>

#include "app_fixture.h"
#include "draw/conflicts_view.h"
#include "window_driver.h"

namespace gitclient {
namespace {

using Kind = shell::DispatchOutcome::Kind;
using testing::change;
using testing::WindowDriver;
using testing_support::TestRepo;

// A merge of feature/x into main stopped on two conflicts: f.txt modified
// on both sides, g.txt deleted by them; a.txt has an unrelated local edit.
class ConflictsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    repo.commit_files({{"f.txt", "one\ntwo\nthree\n"}, {"g.txt", "g\n"}, {"a.txt", "a\n"}}, "base");
    repo.git({"checkout", "-q", "-b", "feature/x"});
    repo.git({"rm", "-q", "g.txt"});
    repo.commit_files({{"f.txt", "one\nTWO\nthree\n"}}, "side");
    repo.git({"checkout", "-q", "main"});
    repo.commit_files({{"f.txt", "one\n2\nthree\n"}, {"g.txt", "g main\n"}}, "main");
    ASSERT_NE(repo.git_result({"merge", "-q", "feature/x"}).status, 0);
    repo.write("a.txt", "a edited\n");
    app = testing::app_for_repo(repo);
    ASSERT_NE(app, nullptr);
  }

  std::string status() const { return repo.git({"status", "--porcelain=v2"}); }

  TestRepo repo;
  std::unique_ptr<GitClientApp> app;
};

const shell::Resource* find(const shell::Resource& r, const std::string& id) {
  if (r.id == id) return &r;
  for (const auto& c : r.children) {
    if (const auto* f = find(c, id)) return f;
  }
  return nullptr;
}

TEST_F(ConflictsTest, ConflictsAreListedApartWithTheirKindAndSelectedFirst) {
  const RepoSnapshot& s = app->state().snapshot;
  ASSERT_EQ(s.conflicts.size(), 2u);
  EXPECT_EQ(s.conflicts[0].path, "f.txt");
  EXPECT_EQ(s.conflicts[0].kind, ConflictKind::BothModified);
  EXPECT_EQ(s.conflicts[1].path, "g.txt");
  EXPECT_EQ(s.conflicts[1].kind, ConflictKind::DeletedByThem);
  // Not a staged change any more, whose unstage button resolved it silently.
  EXPECT_TRUE(s.staged.empty());
  ASSERT_NE(app->state().selected_conflict_entry(), nullptr);
  EXPECT_EQ(app->state().selected_conflict_entry()->path, "f.txt");
  EXPECT_EQ(app->state().selected_change(), nullptr);
}

TEST_F(ConflictsTest, ResourcesPublishConflictsAndTheAbort) {
  auto tree = app->resources();
  ASSERT_TRUE(tree);
  const shell::Resource* f = find(*tree, "git_client.conflict:662e747874");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->kind, "git_client.conflict");
  EXPECT_EQ(f->label, "f.txt — both modified");
  ASSERT_EQ(f->actions.size(), 3u);
  EXPECT_EQ(f->actions[0].name, "take-ours");
  EXPECT_EQ(f->actions[0].payload_json, R"({"TakeOurs":{"path":"f.txt"}})");
  EXPECT_EQ(f->actions[1].name, "take-theirs");
  EXPECT_EQ(f->actions[2].name, "mark-resolved");
  EXPECT_EQ(f->actions[2].payload_json, R"({"MarkResolved":{"path":"f.txt"}})");
  EXPECT_EQ(find(*tree, "git_client.conflict:672e747874")->label, "g.txt — deleted by them");
  // The changes collection lists the conflicts first.
  EXPECT_EQ(tree->children[0].children[0].kind, "git_client.conflict");
  const auto abort = std::find_if(tree->actions.begin(), tree->actions.end(),
                                  [](const auto& a) { return a.name == "abort-merge"; });
  ASSERT_NE(abort, tree->actions.end());
  EXPECT_EQ(abort->label, "Abort merge");
  EXPECT_EQ(abort->payload_json, R"("AbortMerge")");
  EXPECT_TRUE(abort->is_destructive);

  // Without a merge in progress there is nothing to abort.
  repo.git({"merge", "--abort"});
  app->reload();
  tree = app->resources();
  EXPECT_EQ(std::count_if(tree->actions.begin(), tree->actions.end(),
                          [](const auto& a) { return a.name == "abort-merge"; }),
            0);
  EXPECT_EQ(find(*tree, "git_client.conflict:662e747874"), nullptr);
}

TEST_F(ConflictsTest, DispatchedResolutionsAndTheRefusalsWhileConflictsRemain) {
  const std::string before = status();
  // While conflicts remain: commit, stage-all, stash and checkout wait.
  for (const auto& [json, text] : std::vector<std::pair<std::string, std::string>>{
           {R"({"Commit":{"message":"merge"}})", "resolve 2 conflicted files before committing"},
           {R"("StageAll")", "resolve 2 conflicted files before staging all changes"},
           {R"({"SaveStash":{"message":"wip"}})", "resolve 2 conflicted files before stashing"},
           {R"({"CheckoutBranch":{"name":"feature/x"}})",
            "resolve 2 conflicted files before checking out"}}) {
    const auto out = change(*app, json);
    ASSERT_EQ(out.kind, Kind::Failed) << json;
    EXPECT_EQ(out.error.message, text);
  }
  EXPECT_EQ(status(), before);

  // Markers left in: refused, naming the file.
  auto out = change(*app, R"({"MarkResolved":{"path":"f.txt"}})");
  ASSERT_EQ(out.kind, Kind::Failed);
  EXPECT_EQ(out.error.message, "f.txt still contains conflict markers");
  EXPECT_EQ(status(), before);
  EXPECT_EQ(change(*app, R"({"TakeOurs":{"path":"a.txt"}})").error.message,
            "file is no longer conflicted");

  ASSERT_EQ(change(*app, R"({"TakeTheirs":{"path":"g.txt"}})").kind, Kind::Ok);
  EXPECT_FALSE(repo.exists("g.txt"));
  repo.write("f.txt", "one\n2 and TWO\nthree\n");
  ASSERT_EQ(change(*app, R"({"MarkResolved":{"path":"f.txt"}})").kind, Kind::Ok);
  EXPECT_TRUE(app->state().snapshot.conflicts.empty());
  ASSERT_EQ(change(*app, R"({"Commit":{"message":"Merge feature/x"}})").kind, Kind::Ok);
  EXPECT_EQ(
      repo.git({"log", "-1", "--format=%P"}),
      repo.git({"rev-parse", "HEAD~1"}).substr(0, 40) + " " + repo.git({"rev-parse", "feature/x"}));
  EXPECT_EQ(repo.git({"show", "HEAD:f.txt"}), "one\n2 and TWO\nthree\n");
  EXPECT_EQ(app->state().snapshot.in_progress.kind, OperationKind::None);
  // The unrelated local edit is still only in the working tree.
  EXPECT_EQ(repo.read("a.txt"), "a edited\n");
  EXPECT_EQ(change(*app, R"("AbortMerge")").error.message,
            "there is no merge, cherry-pick or revert to abort");
}

TEST_F(ConflictsTest, RefreshKeepsTheSelectedConflictAndShowsItsNewText) {
  app->select_conflict(1);
  repo.write("f.txt", "edited elsewhere\n");
  ASSERT_TRUE(app->refresh());
  ASSERT_NE(app->state().selected_conflict_entry(), nullptr);
  EXPECT_EQ(app->state().selected_conflict_entry()->path, "g.txt");
  EXPECT_EQ(app->state().snapshot.conflicts[0].content, "edited elsewhere\n");
  // A change selected instead stays selected, and no conflict is.
  app->select_change(ChangeArea::Unstaged, 0);
  repo.write("f.txt", "edited again\n");
  ASSERT_TRUE(app->refresh());
  EXPECT_EQ(app->state().selected_conflict_entry(), nullptr);
  ASSERT_NE(app->state().selected_change(), nullptr);
  EXPECT_EQ(app->state().selected_change()->path, "a.txt");
}

// Taking our side everywhere leaves nothing staged; the merge is still
// concluded by a commit, as with git commit.
TEST_F(ConflictsTest, AMergeResolvedToOurTreeCommitsWithNothingStaged) {
  ASSERT_EQ(change(*app, R"({"TakeOurs":{"path":"f.txt"}})").kind, Kind::Ok);
  ASSERT_EQ(change(*app, R"({"TakeOurs":{"path":"g.txt"}})").kind, Kind::Ok);
  EXPECT_TRUE(app->state().snapshot.staged.empty());
  app->state().commit_input.set_text("Merge feature/x, keeping ours");
  WindowDriver w(*app, 1280, 800);
  w.settle();
  const shell::AccessNode* commit = w.control(ID_COMMIT);
  ASSERT_NE(commit, nullptr);
  EXPECT_FALSE(commit->disabled);
  const std::string main_tip = repo.head();
  ASSERT_EQ(change(*app, R"({"Commit":{"message":"Merge feature/x, keeping ours"}})").kind,
            Kind::Ok);
  EXPECT_EQ(repo.git({"log", "-1", "--format=%P"}),
            main_tip + " " + repo.git({"rev-parse", "feature/x"}));
  EXPECT_FALSE(repo.exists(".git/MERGE_HEAD"));
  // Outside a merge an empty index still commits nothing.
  EXPECT_EQ(change(*app, R"({"Commit":{"message":"again"}})").error.message,
            "there are no staged changes to commit");
}

TEST_F(ConflictsTest, WindowShowsTheConflictsSectionTheRegionsAndTheOperationBar) {
  WindowDriver w(*app, 1280, 800);
  w.settle();
  const shell::AccessNode* operation = w.control("git.operation");
  ASSERT_NE(operation, nullptr);
  EXPECT_EQ(operation->name, "Merging feature/x into main");
  // The conflicted paths count as pending changes, beside the edited a.txt.
  EXPECT_EQ(w.control("git.status")->name, "3 pending changes");
  const shell::AccessNode* row = w.control("git.conflict.open:f.txt");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->name, "Open f.txt conflict, both modified");
  EXPECT_TRUE(row->selected);
  const shell::AccessNode* other = w.control("git.conflict.open:g.txt");
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->name, "Open g.txt conflict, deleted by them");
  // The section comes before the others: its rows lie above the unstaged one.
  const shell::AccessNode* unstaged = w.control("git.change.open:Unstaged:a.txt");
  ASSERT_NE(unstaged, nullptr);
  EXPECT_LT(other->bounds.bottom, unstaged->bounds.top);
  EXPECT_EQ(w.control("git.change.Unstage:Staged:f.txt"), nullptr);
  ASSERT_NE(w.control("git.conflict.take-ours:f.txt"), nullptr);
  ASSERT_NE(w.control("git.conflict.take-theirs:f.txt"), nullptr);
  ASSERT_NE(w.control("git.conflict.mark-resolved:f.txt"), nullptr);
  EXPECT_EQ(w.control("git.conflict.take-ours:f.txt")->name, "Take ours for f.txt");

  // Keys move from conflict to conflict and on to the changes.
  EXPECT_TRUE(w.key(shell::Key::ArrowDown));
  w.frame();
  EXPECT_TRUE(w.control("git.conflict.open:g.txt")->selected);
  ASSERT_NE(w.control("git.conflict.take-theirs:g.txt"), nullptr);
  EXPECT_TRUE(w.key(shell::Key::ArrowDown));
  w.frame();
  EXPECT_TRUE(w.control("git.change.open:Unstaged:a.txt")->selected);
  EXPECT_TRUE(w.key(shell::Key::ArrowUp));
  w.frame();

  // Clicking "Take theirs" for g.txt removes it as git rm does.
  w.click("git.conflict.take-theirs:g.txt");
  w.frame();
  EXPECT_FALSE(repo.exists("g.txt"));
  EXPECT_EQ(app->state().snapshot.conflicts.size(), 1u);
  EXPECT_EQ(w.control("git.conflict.open:g.txt"), nullptr);

  // "Mark resolved" with markers left: the status line names the file.
  w.click("git.conflict.mark-resolved:f.txt");
  w.frame();
  EXPECT_EQ(app->state().status_error, "f.txt still contains conflict markers");

  // The abort through its control (the automation's Activate clicks it).
  ASSERT_NE(w.control("git.abort-merge"), nullptr);
  EXPECT_EQ(w.control("git.abort-merge")->name, "Abort merge");
  shell::ActionRequest activate;
  activate.action = shell::SemanticAction::Activate;
  EXPECT_TRUE(app->perform_action("git.abort-merge", activate));
  w.frame();
  EXPECT_FALSE(repo.exists(".git/MERGE_HEAD"));
  EXPECT_EQ(repo.read("g.txt"), "g main\n");
  EXPECT_EQ(repo.read("f.txt"), "one\n2\nthree\n");
  EXPECT_EQ(repo.read("a.txt"), "a edited\n");
  EXPECT_EQ(w.control("git.operation"), nullptr);
  EXPECT_EQ(w.control("git.abort-merge"), nullptr);
  EXPECT_EQ(w.control("git.conflict.open:f.txt"), nullptr);
}

}  // namespace
}  // namespace gitclient
