/*
 * Tests send JSON operations to the app's dispatch and check the outcome in the app's state and by
 * asking git. The fixture commits a.txt and b.txt, edits a.txt and adds an untracked new.txt, so
 * each test starts with one unstaged change, one untracked file and nothing staged. Most tests
 * dispatch through the change and view helpers. The refusal table calls dispatch_operation
 * directly so it can pair a payload with the wrong action class. The last test runs against the
 * in-memory sample app, which refuses some operations and stages and commits without git.
 */
#include <gtest/gtest.h>

#include "app_fixture.h"

namespace gitclient {
namespace {

using testing::change;
using testing::view;
using Kind = shell::DispatchOutcome::Kind;

std::string message_of(const shell::DispatchOutcome& o) {
  return o.error.message;
}

class DispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    repo.commit_files({{"a.txt", "one\n"}, {"b.txt", "two\n"}}, "initial");
    repo.write("a.txt", "one\nmore\n");
    repo.write("new.txt", "fresh\n");
    app = testing::app_for_repo(repo);
    // A fatal assertion here stops the test before its body runs, so no test uses a null app.
    ASSERT_NE(app, nullptr);
  }
  testing_support::TestRepo repo;
  std::unique_ptr<GitClientApp> app;
};

TEST_F(DispatchTest, CheckMessagesLeaveStateAlone) {
  struct Case {
    std::string json;
    shell::ActionClass cls;
    std::string message;
  };
  const Case cases[] = {
      {R"({"StageFile":{"path":"nope.txt"}})", shell::ActionClass::Change,
       "file is no longer unstaged"},
      {R"({"UnstageFile":{"path":"a.txt"}})", shell::ActionClass::Change,
       "file is no longer staged"},
      {R"({"DiscardFile":{"path":"nope"}})", shell::ActionClass::Change,
       "file has no worktree changes"},
      {R"({"Commit":{"message":"x"}})", shell::ActionClass::Change,
       "there are no staged changes to commit"},
      {R"({"CreateBranch":{"name":"  "}})", shell::ActionClass::Change,
       "branch name cannot be empty"},
      {R"({"OpenChange":{"area":"index","path":"a.txt"}})", shell::ActionClass::View,
       "unknown change area"},
      {R"({"OpenChange":{"area":"staged","path":"a.txt"}})", shell::ActionClass::View,
       "changed file no longer exists"},
      {R"({"OpenCommit":{"id":"0000000000000000000000000000000000000000"}})",
       shell::ActionClass::View, "commit is outside the current history window"},
      {R"("ShowHistory")", shell::ActionClass::Change,
       "operation kind does not match Git operation"},
      {R"("StageAll")", shell::ActionClass::View, "operation kind does not match Git operation"},
      {R"({"Fetch":{"remote":"origin"}})", shell::ActionClass::Change,
       "remote operations require lifecycle-aware action dispatch"},
  };
  // Every payload in the table is refused. Comparing the repository fingerprint before and after
  // shows that no refusal changed anything. The pairings matter: ShowHistory sent as Change and
  // StageAll sent as View both fail with the kind-mismatch message. Fetch is refused through plain
  // dispatch because remote operations need dispatch_with_lifecycle.
  const std::string before = repo.state_fingerprint();
  for (const auto& c : cases) {
    auto outcome = app->dispatch_operation(c.cls, OPERATION_TYPE, c.json);
    EXPECT_EQ(outcome.kind, Kind::Failed) << c.json;
    EXPECT_EQ(message_of(outcome), c.message) << c.json;
  }
  EXPECT_EQ(repo.state_fingerprint(), before);
  // With no class given, ShowHistory still gets the mismatch message. A type other than
  // OPERATION_TYPE is reported as NotHandled rather than Failed.
  EXPECT_EQ(app->dispatch_operation(std::nullopt, OPERATION_TYPE, R"("ShowHistory")").error.message,
            "operation kind does not match Git operation");
  EXPECT_EQ(app->dispatch_operation(shell::ActionClass::View, "other.type", "{}").kind,
            Kind::NotHandled);
}

TEST_F(DispatchTest, StageCommitAndShowHistory) {
  ASSERT_EQ(change(*app, R"({"StageFile":{"path":"new.txt"}})").kind, Kind::Ok);
  EXPECT_EQ(repo.git({"diff", "--cached", "--name-only"}), "new.txt\n");
  // The blank message is refused only once something is staged.
  EXPECT_EQ(message_of(change(*app, R"({"Commit":{"message":"  \n "}})")),
            "commit message cannot be empty");
  ASSERT_EQ(change(*app, R"({"Commit":{"message":"Add new file\n\nWith a body."}})").kind,
            Kind::Ok);
  EXPECT_EQ(repo.git({"log", "-1", "--format=%B"}), "Add new file\n\nWith a body.\n");
  // A successful commit switches to History and selects the new commit at index 0. It also clears
  // the message box.
  EXPECT_EQ(app->state().screen, Screen::History);
  EXPECT_EQ(app->state().selected_commit, 0u);
  EXPECT_EQ(app->state().snapshot.commits.at(0).summary, "Add new file");
  EXPECT_TRUE(app->state().commit_input.text().empty());
  EXPECT_TRUE(app->state().snapshot.staged.empty());
  // Selection invariant after reload: the first non-empty list.
  EXPECT_EQ(app->state().selected_area, ChangeArea::Unstaged);
  EXPECT_EQ(app->state().selected_index, 0u);
}

TEST_F(DispatchTest, StatusErrorPersistsUntilTheNextSuccess) {
  // A leftover index.lock makes git refuse to stage. The error text becomes status_error and stays
  // there through a successful view operation. Only the next successful change, after the lock is
  // removed, clears it.
  repo.write(".git/index.lock", "");
  auto failed = change(*app, R"({"StageFile":{"path":"a.txt"}})");
  ASSERT_EQ(failed.kind, Kind::Failed);
  EXPECT_NE(failed.error.message.find("index is locked"), std::string::npos);
  ASSERT_EQ(app->state().status_error, failed.error.message);
  ASSERT_EQ(app->state().snapshot.staged.size(), 0u);
  // A view operation does not clear it.
  EXPECT_EQ(view(*app, R"("ShowBranches")").kind, Kind::Ok);
  EXPECT_EQ(app->state().status_error, failed.error.message);
  repo.remove(".git/index.lock");
  EXPECT_EQ(change(*app, R"({"StageFile":{"path":"a.txt"}})").kind, Kind::Ok);
  EXPECT_FALSE(app->state().status_error);
}

TEST_F(DispatchTest, OpenChangeAndCommitSelect) {
  // OpenChange selects within the Changes screen. OpenCommit with the top commit's id switches to
  // History at index 0.
  ASSERT_EQ(view(*app, R"({"OpenChange":{"area":"untracked","path":"new.txt"}})").kind, Kind::Ok);
  EXPECT_EQ(app->state().selected_area, ChangeArea::Untracked);
  EXPECT_EQ(app->state().screen, Screen::Changes);
  const std::string id = app->state().snapshot.commits.at(0).id;
  ASSERT_EQ(view(*app, R"({"OpenCommit":{"id":")" + id + R"("}})").kind, Kind::Ok);
  EXPECT_EQ(app->state().screen, Screen::History);
  EXPECT_EQ(app->state().selected_commit, 0u);
}

TEST_F(DispatchTest, BranchesAndStashes) {
  // The padded branch name is trimmed, and the new branch is checked out.
  ASSERT_EQ(change(*app, R"({"CreateBranch":{"name":" topic "}})").kind, Kind::Ok);
  EXPECT_EQ(repo.git({"symbolic-ref", "--short", "HEAD"}), "topic\n");
  EXPECT_TRUE(app->state().branch_input.text().empty());
  ASSERT_EQ(change(*app, R"({"SaveStash":{"message":"wip"}})").kind, Kind::Ok);
  EXPECT_EQ(app->state().snapshot.stashes.size(), 1u);
  ASSERT_EQ(change(*app, R"({"CheckoutBranch":{"name":"main"}})").kind, Kind::Ok);
  ASSERT_EQ(change(*app, R"({"DeleteBranch":{"name":"topic"}})").kind, Kind::Ok);
  EXPECT_EQ(repo.git({"branch", "--list", "topic"}), "");
  // The stash taken on topic holds a.txt's edit, so applying it on main restores "one\nmore\n".
  // Index 5 is past the only stash, and the refusal carries git's own message prefixed by the
  // command.
  ASSERT_EQ(change(*app, R"({"ApplyStash":{"index":0}})").kind, Kind::Ok);
  EXPECT_EQ(repo.read("a.txt"), "one\nmore\n");
  auto missing = change(*app, R"({"ApplyStash":{"index":5}})");
  EXPECT_EQ(missing.error.message, "git stash apply stash@{5}: no stashed state at position 5");
}

TEST_F(DispatchTest, DiscardThrowsAwayWorkingTreeChanges) {
  // Discarding restores a tracked file to its committed text and deletes an untracked one.
  ASSERT_EQ(change(*app, R"({"DiscardFile":{"path":"a.txt"}})").kind, Kind::Ok);
  EXPECT_EQ(repo.read("a.txt"), "one\n");
  ASSERT_EQ(change(*app, R"({"DiscardFile":{"path":"new.txt"}})").kind, Kind::Ok);
  EXPECT_FALSE(repo.exists("new.txt"));
}

TEST(SampleDispatchTest, InMemoryStagingAndRefusals) {
  auto app = testing::sample_app();
  // The sample app has no repository, so discarding, branch creation and stashing are refused with
  // their own messages.
  EXPECT_EQ(message_of(change(*app, R"({"DiscardFile":{"path":"src/app.rs"}})")),
            "discard is unavailable in the demonstration repository");
  EXPECT_EQ(message_of(change(*app, R"({"CreateBranch":{"name":"x"}})")),
            "branch creation requires a real repository");
  EXPECT_EQ(message_of(change(*app, R"({"SaveStash":{"message":"x"}})")),
            "stashing requires a real repository");
  ASSERT_EQ(change(*app, R"({"StageFile":{"path":"src/app.rs"}})").kind, Kind::Ok);
  EXPECT_EQ(app->state().snapshot.staged.back().path, "src/app.rs");
  // The commit is made in memory: the message is split into summary and body, and the staged list
  // empties.
  ASSERT_EQ(change(*app, R"({"Commit":{"message":"Ship it\n\nbody"}})").kind, Kind::Ok);
  const auto& top = app->state().snapshot.commits.at(0);
  EXPECT_EQ(top.id, "00019c8");
  EXPECT_EQ(top.summary, "Ship it");
  EXPECT_EQ(top.body, "body");
  EXPECT_TRUE(app->state().snapshot.staged.empty());
  // The commit graph is rebuilt with one row of lanes per commit, including the new one.
  EXPECT_EQ(app->state().graph.row_lanes.size(), app->state().snapshot.commits.size());
  // A checkout does nothing here.
  EXPECT_EQ(change(*app, R"({"CheckoutBranch":{"name":"main"}})").kind, Kind::Ok);
  // Remote operations need a repository.
  auto fetch = app->dispatch_with_lifecycle(shell::ActionClass::Change, OPERATION_TYPE,
                                            R"({"Fetch":{"remote":"origin"}})", {});
  // Fetch through lifecycle dispatch is refused for lack of a repository. That refusal stays as
  // the status error, so the next checkout, which does nothing here, reports it as its message.
  EXPECT_EQ(fetch.error.message, "remote operation requires a repository");
  // That refusal stays the status error, and an operation that does nothing reports it.
  EXPECT_EQ(message_of(change(*app, R"({"CheckoutBranch":{"name":"main"}})")),
            "remote operation requires a repository");
}

}  // namespace
}  // namespace gitclient
