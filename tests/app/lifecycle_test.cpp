/*
 * Tests the lifecycle of a remote operation that runs through a spawned job. A push dispatched
 * with an invocation id reports Progress once, and later Failed once. Until that outcome is
 * collected, the app refuses other changes as busy. HeldJobs stands in for the thread spawner: it
 * keeps each job so the test itself sends the worker's result or drops the sender. Other tests
 * cover refusing a second start, a worker that vanishes, a spawner that fails, and localized
 * messages.
 */
#include <gtest/gtest.h>

#include "app_fixture.h"

namespace gitclient {
namespace {

using testing::change;
using Kind = shell::LifecycleEvent::Kind;

// Keeps the worker's job so the test decides when and how it ends.
struct HeldJobs {
  // Jobs stay here until the test sends their outcome; clearing the vector destroys their senders
  // unsent.
  std::vector<RemoteJob> jobs;
  // The lambda captures `this`, so HeldJobs must outlive every spawn. The fixture declares `held`
  // before `app`, and members are destroyed in reverse order, so `app` goes first.
  RemoteSpawner spawner() {
    return [this](RemoteJob job) {
      jobs.push_back(std::move(job));
      return Status{};
    };
  }
};

class LifecycleTest : public ::testing::Test {
 protected:
  // a.txt is committed and then modified, so staging it is a valid change once no remote operation
  // runs.
  void SetUp() override {
    repo.commit_files({{"a.txt", "one\n"}}, "initial");
    repo.write("a.txt", "two\n");
    app = testing::app_for_repo(repo);
    app->set_remote_spawner(held.spawner());
  }
  // The payload names remote "origin", which the held job must carry.
  shell::DispatchOutcome dispatch_push(const shell::InvocationId& id) {
    return app->dispatch_with_lifecycle(shell::ActionClass::Change, OPERATION_TYPE,
                                        R"({"Push":{"remote":"origin"}})", id);
  }
  testing_support::TestRepo repo;
  HeldJobs held;
  std::unique_ptr<GitClientApp> app;
};

TEST_F(LifecycleTest, DispatchedFailureIsReportedOnceThenGone) {
  const shell::InvocationId id{1, 2, 3};
  ASSERT_EQ(dispatch_push(id).kind, shell::DispatchOutcome::Kind::Ok);
  ASSERT_EQ(held.jobs.size(), 1u);
  EXPECT_EQ(held.jobs[0].kind, RemoteKind::Push);
  EXPECT_EQ(held.jobs[0].remote, "origin");
  EXPECT_TRUE(app->animating());

  // The Progress event is given once per id. Polling again, or polling an unknown id, yields
  // nothing until the outcome arrives.
  auto first = app->poll_lifecycle(id);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->kind, Kind::Progress);
  EXPECT_EQ(first->progress_kind, "git.remote");
  EXPECT_EQ(first->message, "Working with remote…");
  EXPECT_FALSE(app->poll_lifecycle(id));
  EXPECT_FALSE(app->poll_lifecycle(shell::InvocationId{9}));

  // A string sent through the sender is the failure message; std::nullopt is success.
  held.jobs[0].sender.send(std::string("git push origin main: rejected"));
  // Finished but not yet collected: still busy.
  shell::Document doc;
  shell::UpdateContext ctx{doc, shell::Clock::now()};
  // The update shows the error, but the job stays held until poll_lifecycle collects it, so
  // StageFile is still refused.
  app->update(ctx);
  EXPECT_EQ(app->state().status_error, "git push origin main: rejected");
  EXPECT_EQ(change(*app, R"({"StageFile":{"path":"a.txt"}})").error.message,
            "Wait for the current remote operation to finish.");

  // Collecting Failed ends the operation: the event carries a fixed code plus the worker's
  // message, the remote slot empties, and changes are accepted again.
  auto done = app->poll_lifecycle(id);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->kind, Kind::Failed);
  EXPECT_EQ(done->code, "git.remote_failed");
  EXPECT_EQ(done->message, "git push origin main: rejected");
  EXPECT_FALSE(app->poll_lifecycle(id));
  EXPECT_FALSE(app->remote());
  EXPECT_EQ(change(*app, R"({"StageFile":{"path":"a.txt"}})").kind,
            shell::DispatchOutcome::Kind::Ok);
}

TEST_F(LifecycleTest, SecondStartIsRefusedAsBusy) {
  // start_remote returns an empty optional on success, and otherwise the refusal text, which is
  // also put into status_error.
  EXPECT_FALSE(app->start_remote(RemoteKind::Fetch, std::nullopt, std::nullopt));
  auto refused = app->start_remote(RemoteKind::Fetch, std::nullopt, std::nullopt);
  ASSERT_TRUE(refused);
  EXPECT_EQ(*refused, "Wait for the current remote operation to finish.");
  EXPECT_EQ(app->state().status_error, *refused);
  EXPECT_EQ(held.jobs.size(), 1u);
  // Without an invocation the outcome is collected by the next poll.
  held.jobs[0].sender.send(std::nullopt);
  app->poll_remote();
  EXPECT_FALSE(app->remote());
  EXPECT_FALSE(app->state().status_error);
}

// Dropping the job leaves its sender destroyed with no outcome. The poll reports that the worker
// stopped and reloads the snapshot, so the file written meanwhile appears as untracked.
TEST_F(LifecycleTest, WorkerGoneWithoutOutcomeReloadsAndReports) {
  ASSERT_FALSE(app->start_remote(RemoteKind::Pull, std::nullopt, std::nullopt));
  repo.write("b.txt", "appeared meanwhile\n");
  held.jobs.clear();  // the sender goes away unsent
  app->poll_remote();
  EXPECT_FALSE(app->remote());
  EXPECT_EQ(app->state().status_error,
            "The remote worker stopped unexpectedly. Check repository state before retrying.");
  ASSERT_EQ(app->state().snapshot.untracked.size(), 1u);
  EXPECT_EQ(app->state().snapshot.untracked[0].path, "b.txt");
}

TEST_F(LifecycleTest, ThreadCreationFailureStoresNothing) {
  // A spawner error becomes the refusal message, and no remote operation is left recorded.
  app->set_remote_spawner(
      [](RemoteJob) -> Status { return Error("Resource temporarily unavailable"); });
  auto refused = app->start_remote(RemoteKind::Fetch, std::nullopt, std::nullopt);
  ASSERT_TRUE(refused);
  EXPECT_EQ(*refused, "Resource temporarily unavailable");
  EXPECT_FALSE(app->remote());
}

// The app is built by hand around a catalogue installed for LANG=de_DE, so the busy refusal and
// the accessibility text while a remote runs come out in German.
TEST(LifecycleGermanTest, MessagesFollowTheLocale) {
  testing_support::TestRepo repo;
  repo.commit_files({{"a.txt", "one\n"}}, "initial");
  auto catalogue = install_catalogue(testing::env_of({{"LANG", "de_DE.UTF-8"}})).value();
  auto loaded = load_snapshot(repo.str());
  GitClientApp app(std::move(*loaded), catalogue, testing::env_of({}));
  app.set_root(repo.str());
  HeldJobs held;
  app.set_remote_spawner(held.spawner());
  ASSERT_FALSE(app.start_remote(RemoteKind::Fetch, std::nullopt, std::nullopt));
  EXPECT_EQ(*app.start_remote(RemoteKind::Fetch, std::nullopt, std::nullopt),
            "Warte, bis der aktuelle Remote-Vorgang abgeschlossen ist.");
  EXPECT_EQ(app.accessibility().description, "Remote-Vorgang läuft…");
}

}  // namespace
}  // namespace gitclient
