// "Refresh" in the repository switcher's menu: a click, or the keyboard's
// way through the menu, reloads what changed on disk, like F5.
#include <gtest/gtest.h>

#include "app_fixture.h"
#include "window_driver.h"

namespace gitclient {
namespace {

TEST(RefreshMenuTest, TheSwitcherMenuRefreshesByClickAndByKeys) {
  testing_support::TestRepo repo;
  repo.commit_files({{"a.txt", "one\n"}}, "initial");
  auto app = testing::app_for_repo(repo);
  testing::WindowDriver w(*app, 1280, 800);
  w.frame();
  EXPECT_EQ(w.control("git.switcher.refresh"), nullptr);  // only inside the menu

  w.click("git.repository-switcher");
  w.frame();
  const shell::AccessNode* entry = w.control("git.switcher.refresh");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->name, "Refresh (F5)");
  EXPECT_EQ(entry->role, shell::Role::Button);
  // The last command, under New repository…
  const shell::AccessNode* above = w.control("git.switcher.new-repository");
  ASSERT_NE(above, nullptr);
  EXPECT_GE(entry->bounds.top, above->bounds.bottom - 0.5);

  repo.write("a.txt", "two\n");
  w.click("git.switcher.refresh");
  EXPECT_EQ(app->state().overlay, Overlay::None);
  ASSERT_EQ(app->state().snapshot.unstaged.size(), 1u);
  EXPECT_EQ(app->state().snapshot.unstaged[0].path, "a.txt");

  // Ctrl+Shift+O opens the menu; Up wraps to its last row; Enter runs it.
  repo.write("b.txt", "new\n");
  shell::Modifiers ctrl_shift;
  ctrl_shift.ctrl = true;
  ctrl_shift.shift = true;
  shell::Event open;
  open.kind = shell::EventKind::KeyPress;
  open.text = "O";
  open.modifiers = ctrl_shift;
  ASSERT_TRUE(w.send(open));
  w.frame();
  ASSERT_EQ(app->state().overlay, Overlay::Switcher);
  w.key(shell::Key::ArrowUp);
  w.frame();
  ASSERT_NE(w.control("git.switcher.refresh"), nullptr);
  EXPECT_TRUE(w.control("git.switcher.refresh")->selected);
  w.key(shell::Key::Enter);
  EXPECT_EQ(app->state().overlay, Overlay::None);
  EXPECT_EQ(app->state().snapshot.untracked.size(), 1u);
  const std::string porcelain = repo.git({"status", "--porcelain"});
  EXPECT_EQ(porcelain, " M a.txt\n?? b.txt\n");
}

TEST(RefreshMenuTest, TheEmptyStateListHasNoRefresh) {
  auto app =
      std::make_unique<GitClientApp>(LoadedSnapshot{}, testing::english(), testing::env_of({}));
  app->set_no_repository(true);
  testing::WindowDriver w(*app, 1280, 800);
  w.frame();
  EXPECT_NE(w.control("git.switcher.new-repository"), nullptr);
  EXPECT_EQ(w.control("git.switcher.refresh"), nullptr);
}

}  // namespace
}  // namespace gitclient
