// What the status line says: the step and the reason of a failure, and why
// a click could not act. Controls that cannot act are published disabled.
#include <gtest/gtest.h>

#include "app_fixture.h"
#include "window_driver.h"

namespace gitclient {
namespace {

using testing::change;
using testing::WindowDriver;
using Kind = shell::DispatchOutcome::Kind;

// Returns the status control's name, or a placeholder when it is missing, so a missing control
// shows up as a readable mismatch instead of a null dereference.
std::string status_of(const WindowDriver& w) {
  const shell::AccessNode* status = w.control("git.status");
  return status == nullptr ? std::string("(no status)") : status->name;
}

// The failure names the step and git's reason, without libgit2's class and
// code; git refuses the same with the same reason.
TEST(StatusMessagesTest, FailureNamesTheStepAndTheReason) {
  // feature/x already exists, and fix/utf8 changes src/a.c while main keeps an uncommitted edit to
  // it, so both cases have to fail.
  testing_support::TestRepo repo;
  repo.commit_files({{"src/a.c", "int a;\n"}}, "initial");
  repo.git({"branch", "feature/x"});
  repo.git({"checkout", "-q", "-b", "fix/utf8"});
  repo.commit_files({{"src/a.c", "int a = 1;\n"}}, "fix");
  repo.git({"checkout", "-q", "main"});
  repo.write("src/a.c", "int a = 2;\n");
  auto app = testing::app_for_repo(repo);
  WindowDriver w(*app, 1280, 800);

  // json is dispatched, reason is what the app and the status line must say, and git with git_says
  // runs the same request in git to confirm that git refuses it for that reason.
  struct Case {
    std::string json;
    std::string reason;
    std::vector<std::string> git;
    std::string git_says;
  };
  const Case cases[] = {
      {R"({"CreateBranch":{"name":"feature/x"}})",
       "create branch feature/x: a branch named 'feature/x' already exists",
       {"branch", "feature/x"},
       "a branch named 'feature/x' already exists"},
      {R"({"CheckoutBranch":{"name":"fix/utf8"}})",
       "checkout fix/utf8: your local changes to src/a.c would be overwritten",
       {"checkout", "fix/utf8"},
       "Your local changes to the following files would be overwritten"},
  };
  // Both cases run on one app and one repository. The first fails without changing anything, so
  // the second sees the same state.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const auto outcome = change(*app, c.json);
    ASSERT_EQ(outcome.kind, Kind::Failed);
    EXPECT_EQ(outcome.error.message, c.reason);
    w.frame();
    EXPECT_EQ(status_of(w), c.reason);
    // Running git itself ties the app's reason to git's: git must exit non-zero with that text on
    // stderr.
    const auto git = repo.git_result(c.git);
    EXPECT_NE(git.status, 0);
    EXPECT_NE(git.err.find(c.git_says), std::string::npos) << git.err;
  }
}

// A remote failure reaches the window without libgit2's class and code; the
// lifecycle event keeps the whole chain for scripts.
TEST(StatusMessagesTest, RemoteFailureWithoutDiagnostics) {
  testing_support::TestRepo repo;
  repo.commit_files({{"a.txt", "one\n"}}, "initial");
  auto app = testing::app_for_repo(repo);
  std::vector<RemoteJob> held;
  // Jobs are held instead of run, and the spawner reports success, so the test decides when and
  // how each job ends through its sender.
  app->set_remote_spawner([&held](RemoteJob job) {
    held.push_back(std::move(job));
    return Status{};
  });
  const shell::InvocationId id{7};
  ASSERT_EQ(app->dispatch_with_lifecycle(shell::ActionClass::Change, OPERATION_TYPE,
                                         R"({"Fetch":{"remote":"origin"}})", id)
                .kind,
            Kind::Ok);
  // The chain ends in a diagnostic suffix. The status line must drop it, while the lifecycle event
  // keeps the whole chain.
  const std::string chain = "git fetch origin: Git HTTP request failed; class=Net(12)";
  held.front().sender.send(chain);
  app->poll_remote();
  WindowDriver w(*app, 1280, 800);
  w.frame();
  EXPECT_EQ(status_of(w), "git fetch origin: Git HTTP request failed");
  std::optional<shell::LifecycleEvent> done;
  // Polls at most three times and stops at a Failed event, since a progress event may come first.
  for (int i = 0; i < 3 && !(done && done->kind == shell::LifecycleEvent::Kind::Failed); ++i) {
    done = app->poll_lifecycle(id);  // a progress event may come first
  }
  ASSERT_TRUE(done);
  EXPECT_EQ(done->kind, shell::LifecycleEvent::Kind::Failed);
  EXPECT_EQ(done->message, chain);
}

class ClickTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // a.txt is staged and b.txt is unchanged, so the commit has content and only its message is
    // missing.
    repo.commit_files({{"a.txt", "one\n"}, {"b.txt", "bee\n"}}, "initial");
    repo.write("a.txt", "two\n");
    repo.git({"add", "a.txt"});
    app = testing::app_for_repo(repo);
    ASSERT_TRUE(app);
  }
  testing_support::TestRepo repo;
  std::unique_ptr<GitClientApp> app;
};

TEST_F(ClickTest, CommitWithoutMessageSaysWhyAndLooksDisabled) {
  WindowDriver w(*app, 1280, 800);
  w.frame();
  ASSERT_NE(w.control("git.changes.commit"), nullptr);
  EXPECT_TRUE(w.control("git.changes.commit")->disabled);
  const std::string head = repo.head();
  // The control is published disabled but still takes the click, which explains the refusal in the
  // status line and leaves HEAD unchanged.
  w.click("git.changes.commit");
  w.frame();
  EXPECT_EQ(repo.head(), head);
  EXPECT_EQ(status_of(w), "commit message cannot be empty");

  // Setting the text directly, then drawing a frame, republishes the control as enabled.
  app->state().commit_input.set_text("Summary");
  w.frame();
  EXPECT_FALSE(w.control("git.changes.commit")->disabled);
  w.click("git.changes.commit");
  w.finish_commit();
  EXPECT_NE(repo.head(), head);
}

TEST_F(ClickTest, BranchWithoutNameSaysWhy) {
  WindowDriver w(*app, 1280, 800);
  w.frame();
  w.click("git.screen.branches");
  w.frame();
  ASSERT_NE(w.control("git.create-branch"), nullptr);
  EXPECT_TRUE(w.control("git.create-branch")->disabled);
  w.click("git.create-branch");
  w.frame();
  EXPECT_EQ(status_of(w), "branch name cannot be empty");
  EXPECT_EQ(repo.git({"for-each-ref", "--format=%(refname:short)", "refs/heads"}), "main\n");
}

TEST_F(ClickTest, ChangeWhileARemoteOperationRunsSaysWhyAndLooksDisabled) {
  std::vector<RemoteJob> held;
  app->set_remote_spawner([&held](RemoteJob job) {
    held.push_back(std::move(job));
    return Status{};
  });
  repo.write("b.txt", "changed\n");
  // Reloaded so that b.txt appears as an unstaged change with a Stage control.
  app->reload();
  ASSERT_FALSE(app->start_remote(RemoteKind::Fetch, std::nullopt, std::nullopt));
  WindowDriver w(*app, 1280, 800);
  w.frame();
  EXPECT_EQ(status_of(w), "Working with remote…");
  const std::string stage = "git.change.Stage:Unstaged:b.txt";
  ASSERT_NE(w.control(stage), nullptr);
  EXPECT_TRUE(w.control(stage)->disabled);
  EXPECT_TRUE(w.control("git.change.Unstage:Staged:a.txt")->disabled);

  w.click(stage);
  w.frame();
  EXPECT_EQ(status_of(w), "Wait for the current remote operation to finish.");
  // Only a.txt is still staged, so the refused click did not stage b.txt.
  EXPECT_EQ(repo.git({"diff", "--cached", "--name-only"}), "a.txt\n");

  w.click("git.screen.branches");
  w.frame();
  for (const char* id : {"git.remote.fetch", "git.remote.pull", "git.remote.push"}) {
    ASSERT_NE(w.control(id), nullptr) << id;
    EXPECT_TRUE(w.control(id)->disabled) << id;
  }
  // Ending the held job and polling it lets the next frame enable the remote controls again.
  held.front().sender.send(std::nullopt);
  app->poll_remote();
  w.frame();
  EXPECT_FALSE(w.control("git.remote.fetch")->disabled);
}

}  // namespace
}  // namespace gitclient
