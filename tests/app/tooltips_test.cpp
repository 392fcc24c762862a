// Tooltips through the window: after the pointer rests on an icon-only
// control or a shortened path for the delay (on the window's clock, which
// the test moves on), the tooltip shows the control's meaning and key, or
// the whole path; a path drawn whole has none.
#include <gtest/gtest.h>

#include "app_fixture.h"
#include "draw/tooltip_view.h"
#include "window_driver.h"

namespace gitclient {
namespace {

using testing::WindowDriver;

const std::string kLongPath =
    "src/components/widgets/internal/very/deeply/nested/folder/"
    "a_file_whose_name_is_far_too_long_for_the_list_of_changes.txt";

TEST(TooltipsTest, ShownAfterTheDelayForIconsKeysAndShortenedPaths) {
  testing_support::TestRepo repo;
  repo.commit_files({{"a.txt", "one\n"}, {kLongPath, "two\n"}}, "initial");
  repo.git({"branch", "topic"});
  repo.write("a.txt", "changed\n");
  repo.write(kLongPath, "changed\n");
  auto app = testing::app_for_repo(repo);
  ASSERT_TRUE(app);
  struct Case {
    std::string screen;
    std::string control;
    std::string tip;  // empty: none
  };
  const Case cases[] = {
      {"git.screen.changes", "git.change.Stage:Unstaged:a.txt", "Stage (Ctrl+S)"},
      {"git.screen.changes", "git.refresh", "Refresh (F5)"},
      {"git.screen.changes", "git.screen.history", "History (Ctrl+2)"},
      {"git.screen.changes", "git.change.open:Unstaged:" + kLongPath, kLongPath},
      {"git.screen.changes", "git.change.open:Unstaged:a.txt", ""},
      {"git.screen.branches", "git.branch.delete:topic", "Delete branch topic"},
  };
  WindowDriver w(*app, 1100, 700);
  w.frame();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    w.click(c.screen);
    w.frame();
    const shell::AccessNode* control = w.control(c.control);
    ASSERT_NE(control, nullptr);
    w.move_to(control->bounds.center());
    w.frame();
    EXPECT_EQ(w.control(ID_TOOLTIP), nullptr);  // not yet
    w.wait(0.5);
    w.frame();
    EXPECT_EQ(w.control(ID_TOOLTIP), nullptr);
    w.wait(0.2);
    w.frame();
    const shell::AccessNode* tip = w.control(ID_TOOLTIP);
    if (c.tip.empty()) {
      EXPECT_EQ(tip, nullptr);
      continue;
    }
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->name, c.tip);
    EXPECT_FALSE(tip->bounds.is_empty());
    // Where it says more than the control's name, it is also its description.
    if (w.control(c.control)->name != c.tip) {
      EXPECT_EQ(w.control(c.control)->description, c.tip);
    }
    // Leaving the control takes it away at once.
    w.move_to(shell::Point{-1, -1});
    w.frame();
    EXPECT_EQ(w.control(ID_TOOLTIP), nullptr);
  }
}

}  // namespace
}  // namespace gitclient
