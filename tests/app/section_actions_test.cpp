// The changes panel's sections: each "Stage all" stages its own section, and
// after a stage, unstage or discard the selection moves to the next row of
// the same section. Cross-checked with git.
#include <gtest/gtest.h>

#include "app_fixture.h"
#include "window_driver.h"

namespace gitclient {
namespace {

using testing::change;
using testing::WindowDriver;
using Kind = shell::DispatchOutcome::Kind;

// Three modified tracked files and two untracked ones.
class SectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    repo.commit_files({{"a.txt", "a\n"}, {"b.txt", "b\n"}, {"c.txt", "c\n"}}, "initial");
    for (const char* f : {"a.txt", "b.txt", "c.txt"}) repo.write(f, "changed\n");
    repo.write("new1.txt", "n\n");
    repo.write("new2.txt", "n\n");
    app = testing::app_for_repo(repo);
    ASSERT_TRUE(app);
  }
  std::string status() const { return repo.git({"status", "--porcelain"}); }
  // The selected change as "area:path".
  std::string selected() const {
    const ChangeEntry* e = app->state().selected_change();
    if (e == nullptr) return "(none)";
    return std::string(area_word(*app->state().selected_area)) + ":" + e->path;
  }
  testing_support::TestRepo repo;
  std::unique_ptr<GitClientApp> app;
};

TEST_F(SectionTest, StageAllOfASectionStagesThatSectionOnly) {
  testing_support::TestRepo copy(false);
  std::filesystem::copy(repo.path(), copy.path(), std::filesystem::copy_options::recursive);
  WindowDriver w(*app, 1280, 800);
  w.frame();
  w.click("git.changes.stage-all:Untracked");
  copy.git({"add", "new1.txt", "new2.txt"});
  EXPECT_EQ(status(), copy.git({"status", "--porcelain"}));
  EXPECT_EQ(status(), " M a.txt\n M b.txt\n M c.txt\nA  new1.txt\nA  new2.txt\n");

  repo.git({"reset", "-q"});
  copy.git({"reset", "-q"});
  app->reload();
  w.frame();
  w.click("git.changes.stage-all:Unstaged");
  copy.git({"add", "-u"});
  EXPECT_EQ(status(), copy.git({"status", "--porcelain"}));
  EXPECT_EQ(status(), "M  a.txt\nM  b.txt\nM  c.txt\n?? new1.txt\n?? new2.txt\n");

  // The root action keeps staging everything.
  ASSERT_EQ(change(*app, R"("StageAll")").kind, Kind::Ok);
  EXPECT_EQ(status(), "M  a.txt\nM  b.txt\nM  c.txt\nA  new1.txt\nA  new2.txt\n");
}

TEST_F(SectionTest, SectionOperationsThroughDispatch) {
  ASSERT_EQ(change(*app, R"("StageUntracked")").kind, Kind::Ok);
  EXPECT_EQ(status(), " M a.txt\n M b.txt\n M c.txt\nA  new1.txt\nA  new2.txt\n");
  ASSERT_EQ(change(*app, R"("StageTracked")").kind, Kind::Ok);
  EXPECT_EQ(status(), "M  a.txt\nM  b.txt\nM  c.txt\nA  new1.txt\nA  new2.txt\n");
}

TEST_F(SectionTest, SelectionMovesToTheNextRowOfTheSameSection) {
  WindowDriver w(*app, 1280, 800);
  w.frame();
  w.click("git.change.open:Unstaged:b.txt");
  ASSERT_EQ(selected(), "Unstaged:b.txt");

  // Stage: the next unstaged row.
  w.click("git.change.Stage:Unstaged:b.txt");
  w.frame();
  EXPECT_EQ(selected(), "Unstaged:c.txt");
  // The last row of a section: the new last row.
  w.click("git.change.Stage:Unstaged:c.txt");
  w.frame();
  EXPECT_EQ(selected(), "Unstaged:a.txt");
  // Unstage within the staged section.
  w.click("git.change.open:Staged:b.txt");
  w.click("git.change.Unstage:Staged:b.txt");
  w.frame();
  EXPECT_EQ(selected(), "Staged:c.txt");
  // Discard (armed, then confirmed) in the untracked section.
  w.click("git.change.open:Untracked:new1.txt");
  w.frame();
  w.click("git.discard-file");
  w.frame();
  w.click("git.discard-file");
  w.frame();
  EXPECT_FALSE(repo.exists("new1.txt"));
  EXPECT_EQ(selected(), "Untracked:new2.txt");
  // A button of another row keeps the selection where it was.
  w.click("git.change.Stage:Unstaged:a.txt");
  w.frame();
  EXPECT_EQ(selected(), "Untracked:new2.txt");
}

}  // namespace
}  // namespace gitclient
