// A file whose name is not UTF-8 is shown escaped (`\xff`) in the window,
// the automation tree and the resources, and its actions reach the file by
// its real bytes.
#include <gtest/gtest.h>

#include "app_fixture.h"
#include "window_driver.h"

namespace gitclient {
namespace {

using testing::WindowDriver;
using Kind = shell::DispatchOutcome::Kind;

// kStray holds a raw 0xff byte, which is not valid UTF-8. kShown is the expected display form,
// with a literal backslash escape in its place.
const std::string kStray = "bad\xff.txt";
const std::string kShown = "bad\\xff.txt";

const shell::Resource* find(const shell::Resource& r, const std::string& id) {
  if (r.id == id) return &r;
  for (const auto& c : r.children) {
    if (const auto* f = find(c, id)) return f;
  }
  return nullptr;
}

class NonUtf8PathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The stray file is written after the commit, so it stays untracked. The app is built last, so
    // its snapshot includes the file.
    repo.commit_files({{"a.txt", "a\n"}}, "initial");
    repo.write(kStray, "stray\n");
    app = testing::app_for_repo(repo);
    ASSERT_TRUE(app);
  }
  testing_support::TestRepo repo;
  std::unique_ptr<GitClientApp> app;
};

TEST_F(NonUtf8PathTest, ResourceShowsTheNameEscapedAndItsStageActionStagesTheFile) {
  auto tree = app->resources();
  ASSERT_TRUE(tree);
  // The id ends with the same hex string that the stage payload sends as path_bytes. This lets the
  // entry be found without relying on the escaped name.
  const auto* entry = find(*tree, "git_client.diff:untracked:626164ff2e747874");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->label, kShown + " — untracked");
  const shell::ActionSpec* stage = nullptr;
  for (const auto& a : entry->actions) {
    if (a.name == "stage") stage = &a;
  }
  ASSERT_NE(stage, nullptr);
  EXPECT_EQ(stage->payload_json,
            R"({"StageFile":{"path":"bad\\xff.txt","path_bytes":"626164ff2e747874"}})");
  ASSERT_EQ(testing::change(*app, stage->payload_json).kind, Kind::Ok);
  // With -z, git prints names unquoted and NUL-terminated, so the staged name compares byte for
  // byte with kStray.
  EXPECT_EQ(repo.git({"diff", "--cached", "--name-only", "-z"}), kStray + std::string(1, '\0'));
}

TEST_F(NonUtf8PathTest, WindowRowShowsTheNameEscapedAndItsButtonStagesTheFile) {
  WindowDriver w(*app, 1280, 800);
  w.frame();
  // Control ids embed the escaped name, not the raw bytes.
  const shell::AccessNode* open = w.control("git.change.open:Untracked:" + kShown);
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->name.rfind("Open " + kShown + " diff", 0), 0u) << open->name;
  const shell::AccessNode* stage = w.control("git.change.Stage:Untracked:" + kShown);
  ASSERT_NE(stage, nullptr);
  EXPECT_EQ(stage->name, "Stage " + kShown);
  w.click(stage->bounds);
  w.settle();
  EXPECT_EQ(repo.git({"diff", "--cached", "--name-only", "-z"}), kStray + std::string(1, '\0'));
  ASSERT_EQ(app->state().snapshot.staged.size(), 1u);
  // The snapshot keeps the real bytes, not the escaped label.
  EXPECT_EQ(app->state().snapshot.staged[0].path, kStray);
}

}  // namespace
}  // namespace gitclient
