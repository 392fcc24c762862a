#include <gtest/gtest.h>

#include "app_fixture.h"

namespace gitclient {
namespace {

bool focus_in(GitClientApp& app) {
  shell::Document doc;
  shell::EventContext ctx{1.0, doc, nullptr, shell::Clock::now()};
  shell::Event event;
  event.kind = shell::EventKind::FocusIn;
  return app.handle_event(event, ctx);
}

TEST(RefreshTest, ReturningToTheWindowShowsOutsideChangesAndKeepsTheSelection) {
  testing_support::TestRepo repo;
  repo.commit_files({{"a.txt", "one\n"}, {"b.txt", "two\n"}}, "initial");
  repo.write("b.txt", "two changed\n");
  auto app = testing::app_for_repo(repo);
  ASSERT_EQ(app->state().snapshot.unstaged.size(), 1u);
  app->select_change(ChangeArea::Unstaged, 0);

  EXPECT_FALSE(focus_in(*app));  // nothing changed on disk

  // Edited in another program meanwhile: a.txt sorts before b.txt.
  repo.write("a.txt", "one changed\n");
  repo.write("c.txt", "new\n");
  EXPECT_TRUE(focus_in(*app));
  const AppState& s = app->state();
  ASSERT_EQ(s.snapshot.unstaged.size(), 2u);
  ASSERT_EQ(s.snapshot.untracked.size(), 1u);
  ASSERT_NE(s.selected_change(), nullptr);
  EXPECT_EQ(s.selected_change()->path, "b.txt");

  // A file that went away falls back to the usual first selection.
  repo.git({"checkout", "--", "b.txt"});
  EXPECT_TRUE(focus_in(*app));
  ASSERT_NE(app->state().selected_change(), nullptr);
  EXPECT_EQ(app->state().selected_change()->path, "a.txt");
}

TEST(RefreshTest, NothingHappensWithoutARootOrWhileARemoteOperationIsHeld) {
  auto sample = testing::sample_app();
  EXPECT_FALSE(focus_in(*sample));

  testing_support::TestRepo repo;
  repo.commit_files({{"a.txt", "one\n"}}, "initial");
  auto app = testing::app_for_repo(repo);
  std::vector<RemoteJob> held;
  app->set_remote_spawner([&](RemoteJob job) {
    held.push_back(std::move(job));
    return Status{};
  });
  ASSERT_FALSE(app->start_remote(RemoteKind::Fetch, std::nullopt, std::nullopt));
  repo.write("a.txt", "changed\n");
  EXPECT_FALSE(focus_in(*app));
  EXPECT_TRUE(app->state().snapshot.unstaged.empty());
}

}  // namespace
}  // namespace gitclient
