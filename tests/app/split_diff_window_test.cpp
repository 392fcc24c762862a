// The side-by-side diff in the window: its hunk buttons are the same
// controls as the unified layout's, and clicking them stages, unstages and
// (armed by a first click) discards exactly what git would.
#include <gtest/gtest.h>

#include "app_fixture.h"
#include "window_driver.h"

namespace gitclient {
namespace {

using testing::env_of;
using testing::WindowDriver;

std::string twenty_lines(const std::string& second, const std::string& eighteenth) {
  std::string out;
  for (int i = 1; i <= 20; ++i) {
    out += i == 2 ? second : i == 18 ? eighteenth : "line " + std::to_string(i);
    out += "\n";
  }
  return out;
}

// a.txt with two unstaged hunks (lines 2 and 18), shown side by side.
class SplitDiffWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    repo.commit_files({{"a.txt", twenty_lines("line 2", "line 18")}}, "initial");
    repo.write("a.txt", twenty_lines("LINE TWO", "LINE EIGHTEEN"));
    app = testing::app_for_repo(repo, env_of({{"GIT_CLIENT_SPLIT", "1"}}));
    ASSERT_TRUE(app);
    ASSERT_TRUE(app->state().view.split);
    window.emplace(*app, 1280, 800);
    window->frame();
  }
  WindowDriver& w() { return *window; }

  testing_support::TestRepo repo;
  std::unique_ptr<GitClientApp> app;
  std::optional<WindowDriver> window;
};

TEST_F(SplitDiffWindow, HunkButtonsAreTheUnifiedControls) {
  const struct {
    const char* id;
    const char* name;
  } controls[] = {{"git.hunk:0:Toggle", "Stage hunk"},
                  {"git.hunk:0:Discard", "Discard hunk"},
                  {"git.hunk:1:Toggle", "Stage hunk"},
                  {"git.hunk:1:Discard", "Discard hunk"},
                  {"git.discard-file", "Discard file changes"}};
  for (const auto& c : controls) {
    const shell::AccessNode* n = w().control(c.id);
    ASSERT_NE(n, nullptr) << c.id;
    EXPECT_EQ(n->name, c.name);
    EXPECT_EQ(n->role, shell::Role::Button);
  }
  // The buttons sit in the right half of the diff body.
  const shell::Rect& body = w().last().diff_body;
  EXPECT_GT(w().control("git.hunk:1:Discard")->bounds.left, (body.left + body.right) / 2);
}

TEST_F(SplitDiffWindow, StageAndUnstageAHunkByPointer) {
  w().click("git.hunk:1:Toggle");
  // The index holds the second change only, as `git add -p` taking that hunk would.
  EXPECT_EQ(repo.git({"show", ":a.txt"}), twenty_lines("line 2", "LINE EIGHTEEN"));
  EXPECT_EQ(repo.read("a.txt"), twenty_lines("LINE TWO", "LINE EIGHTEEN"));
  const std::string cached = repo.git({"diff", "--cached", "--unified=0"});
  EXPECT_NE(cached.find("+LINE EIGHTEEN"), std::string::npos);
  EXPECT_EQ(cached.find("TWO"), std::string::npos);
  EXPECT_NE(repo.git({"status", "--porcelain=v2"}).find("1 MM N... 100644 100644 100644"),
            std::string::npos);

  // The staged side, side by side: its one hunk unstages.
  w().frame();
  w().click("git.change.open:Staged:a.txt");
  w().frame();
  ASSERT_TRUE(app->state().view.split);
  ASSERT_NE(w().control("git.hunk:0:Toggle"), nullptr);
  EXPECT_EQ(w().control("git.hunk:0:Toggle")->name, "Unstage hunk");
  EXPECT_EQ(w().control("git.hunk:0:Discard"), nullptr);
  w().click("git.hunk:0:Toggle");
  EXPECT_EQ(repo.git({"diff", "--cached"}), "");
  EXPECT_EQ(repo.git({"status", "--porcelain=v2"}).substr(0, 9), "1 .M N...");
}

TEST_F(SplitDiffWindow, DiscardAHunkTakesTwoClicks) {
  w().click("git.hunk:0:Discard");
  EXPECT_EQ(app->state().pending, PendingConfirmation::discard_hunk(0));
  EXPECT_EQ(repo.read("a.txt"), twenty_lines("LINE TWO", "LINE EIGHTEEN"));
  w().frame();
  // Armed, the button reads "Discard?" and is still the same control.
  ASSERT_NE(w().control("git.hunk:0:Discard"), nullptr);
  w().click("git.hunk:0:Discard");
  EXPECT_EQ(repo.read("a.txt"), twenty_lines("line 2", "LINE EIGHTEEN"));
  const std::string diff = repo.git({"diff", "--unified=0"});
  EXPECT_NE(diff.find("+LINE EIGHTEEN"), std::string::npos);
  EXPECT_EQ(diff.find("TWO"), std::string::npos);
  EXPECT_EQ(repo.git({"diff", "--cached"}), "");
  EXPECT_EQ(app->state().pending, PendingConfirmation::none());
}

}  // namespace
}  // namespace gitclient
