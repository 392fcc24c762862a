// The branches screen's cards hold every entry: what does not fit is reached
// by the wheel and the keys, with a thin scroll bar while it moves.
#include <gtest/gtest.h>

#include <set>

#include "app_fixture.h"
#include "window_driver.h"

namespace gitclient {
namespace {

constexpr std::string_view kCheckout = "git.branch.checkout:";

// The branch names with a checkout control in the last frame.
std::set<std::string> checkout_controls(const testing::WindowDriver& driver) {
  std::set<std::string> names;
  for (const shell::AccessNode& n : driver.last().controls) {
    if (n.id.starts_with(kCheckout)) names.insert(n.id.substr(kCheckout.size()));
  }
  return names;
}

// 200 branches besides main, made in one go.
void make_branches(const testing_support::TestRepo& repo, int count) {
  std::string commands;
  const std::string head = repo.head();
  for (int i = 1; i <= count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "topic-%03d", i);
    commands += "create refs/heads/" + std::string(name) + " " + head + "\n";
  }
  const auto made = testing_support::run({"git", "update-ref", "--stdin"}, repo.path(), commands);
  ASSERT_EQ(made.status, 0) << made.err;
}

TEST(BranchCardsTest, TwoHundredBranchesAreAllReachable) {
  testing_support::TestRepo repo;
  repo.commit_files({{"a.txt", "one\n"}}, "initial");
  make_branches(repo, 200);
  auto app = testing::app_for_repo(repo);
  ASSERT_EQ(app->state().snapshot.branches.size(), 201u);
  app->set_screen(Screen::Branches);
  testing::WindowDriver driver(*app, 1280, 800);
  driver.frame();

  std::set<std::string> seen = checkout_controls(driver);
  ASSERT_FALSE(seen.empty());
  ASSERT_LT(seen.size(), 200u);  // the card is far shorter than its rows
  const shell::Rect card = driver.last().branch_cards.viewport[0];
  EXPECT_FALSE(app->next_wake());

  // The wheel over the card moves its rows; each frame shows other branches.
  for (int turn = 0; turn < 200 && seen.size() < 200; ++turn) {
    ASSERT_TRUE(driver.wheel_lines(card.center(), -3));
    driver.frame();
    for (const std::string& name : checkout_controls(driver)) seen.insert(name);
  }
  EXPECT_EQ(seen.size(), 200u);
  EXPECT_TRUE(seen.contains("topic-200"));
  // Scrolled a moment ago: the bar shows, and a frame is asked for when it goes.
  ASSERT_TRUE(app->next_wake());
  driver.wait(2);
  driver.move_to(shell::Point{1, 1});
  driver.frame();
  EXPECT_FALSE(app->next_wake());

  // Keys: Home goes back to the first rows, End to the last.
  driver.key(shell::Key::Home);
  driver.frame();
  EXPECT_TRUE(checkout_controls(driver).contains("topic-001"));
  driver.key(shell::Key::End);
  driver.frame();
  EXPECT_TRUE(checkout_controls(driver).contains("topic-200"));
  EXPECT_FALSE(checkout_controls(driver).contains("topic-001"));
  // A row reached by scrolling is a working control.
  driver.click("git.branch.checkout:topic-200");
  EXPECT_EQ(repo.git({"rev-parse", "--abbrev-ref", "HEAD"}), "topic-200\n");
}

TEST(BranchCardsTest, ARefreshThatShortensTheListKeepsRowsInSight) {
  testing_support::TestRepo repo;
  repo.commit_files({{"a.txt", "one\n"}}, "initial");
  make_branches(repo, 60);
  auto app = testing::app_for_repo(repo);
  app->set_screen(Screen::Branches);
  testing::WindowDriver driver(*app, 1280, 800);
  driver.frame();
  driver.key(shell::Key::End);
  driver.frame();
  for (int i = 20; i <= 60; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "topic-%03d", i);
    repo.git({"branch", "-D", name});
  }
  driver.key(shell::Key::F5);
  driver.frame();
  EXPECT_TRUE(checkout_controls(driver).contains("topic-019"));
}

TEST(RefreshControlsTest, F5TheButtonAndTheResourceActionRefresh) {
  testing_support::TestRepo repo;
  repo.commit_files({{"a.txt", "one\n"}}, "initial");
  auto app = testing::app_for_repo(repo);
  testing::WindowDriver driver(*app, 1280, 800);
  driver.frame();
  const shell::AccessNode* button = driver.control("git.refresh");
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->name, "Refresh (F5)");

  repo.write("a.txt", "two\n");
  driver.click("git.refresh");
  EXPECT_EQ(app->state().snapshot.unstaged.size(), 1u);

  // F5 while the commit message has the focus: the text stays.
  driver.click("git.commit-message");
  driver.type("wip");
  repo.write("b.txt", "new\n");
  EXPECT_TRUE(driver.key(shell::Key::F5));
  EXPECT_EQ(app->state().snapshot.untracked.size(), 1u);
  EXPECT_EQ(app->state().commit_input.text(), "wip");

  repo.write("c.txt", "new\n");
  EXPECT_EQ(testing::change(*app, R"("Refresh")").kind, shell::DispatchOutcome::Kind::Ok);
  EXPECT_EQ(app->state().snapshot.untracked.size(), 2u);
  const auto tree = app->resources();
  ASSERT_TRUE(tree);
  EXPECT_TRUE(std::any_of(tree->actions.begin(), tree->actions.end(),
                          [](const shell::ActionSpec& a) { return a.name == "refresh"; }));
}

}  // namespace
}  // namespace gitclient
