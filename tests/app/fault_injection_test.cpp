// The application over a repository that is damaged while it runs: every
// dispatched operation reports a clear error (or does its work), the window's
// state stays usable, and a failure changes no file of the repository.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "support/fault_fixture.h"

namespace gitclient {
namespace {

namespace fs = std::filesystem;
using testing::change;
using testing::view;
using testing_support::files_under;
using testing_support::fill_up;
using testing_support::object_path;
using testing_support::populate_for_damage;
using testing_support::read_bytes;
using testing_support::run;
using testing_support::SmallTmpfs;
using testing_support::TestRepo;
using testing_support::write_bytes;
using Kind = shell::DispatchOutcome::Kind;

// Nothing of `before` was changed or removed. Only objects may be new, and
// the branch a failed create-and-checkout made (it is kept on purpose, so
// that the user can check it out once the tree is sound again).
void expect_nothing_lost(const std::map<std::string, std::string>& before, const fs::path& root,
                         const std::string& what, const std::string& kept_branch = {}) {
  const auto after = files_under(root);
  for (const auto& [path, bytes] : before) {
    auto it = after.find(path);
    EXPECT_TRUE(it != after.end() && it->second == bytes) << what << ": " << path << " changed";
  }
  for (const auto& [path, bytes] : after) {
    if (before.count(path) != 0 || path.starts_with(".git/objects/")) continue;
    const bool the_kept_branch =
        !kept_branch.empty() &&
        (path == ".git/refs/heads/" + kept_branch || path == ".git/logs/refs/heads/" + kept_branch);
    EXPECT_TRUE(the_kept_branch) << what << ": left " << path;
  }
}

// What the user can ask for once the window shows the repository.
const std::vector<std::string>& change_operations() {
  static const std::vector<std::string> kOperations = {
      R"({"StageFile":{"path":"a.txt"}})",
      R"({"StageFile":{"path":"new.txt"}})",
      R"({"UnstageFile":{"path":"c.txt"}})",
      R"({"DiscardFile":{"path":"a.txt"}})",
      R"("StageAll")",
      R"("UnstageAll")",
      R"({"Commit":{"message":"message"}})",
      R"({"CreateBranch":{"name":"topic"}})",
      R"({"CheckoutBranch":{"name":"other"}})",
      R"({"DeleteBranch":{"name":"other"}})",
      R"({"SaveStash":{"message":"wip"}})",
      R"({"ApplyStash":{"index":0}})",
  };
  return kOperations;
}

struct Damage {
  const char* name;
  std::function<void(TestRepo&)> apply;
};

// The application was started on the healthy repository; the damage happens
// behind its back, as another program or a failing disk would do it.
TEST(AppFaultInjection, DispatchOnADamagedRepositoryReportsAndKeepsRunning) {
  const Damage damages[] = {
      {"index overwritten with garbage",
       [](TestRepo& r) { write_bytes(r.path() / ".git/index", std::string(300, 'x')); }},
      {"index truncated",
       [](TestRepo& r) {
         const std::string bytes = read_bytes(r.path() / ".git/index");
         write_bytes(r.path() / ".git/index", bytes.substr(0, bytes.size() / 2));
       }},
      {"blob of HEAD missing",
       [](TestRepo& r) { fs::remove(r.path() / object_path(r, "HEAD:a.txt")); }},
      {"tree of HEAD missing",
       [](TestRepo& r) { fs::remove(r.path() / object_path(r, "HEAD^{tree}")); }},
      {"HEAD holds garbage", [](TestRepo& r) { write_bytes(r.path() / ".git/HEAD", "garbage\n"); }},
      {"branch points at a missing commit",
       [](TestRepo& r) {
         write_bytes(r.path() / ".git/refs/heads/main", std::string(40, 'b') + "\n");
       }},
  };
  for (const Damage& damage : damages) {
    for (const std::string& json : change_operations()) {
      SCOPED_TRACE(std::string(damage.name) + " / " + json);
      TestRepo repo;
      populate_for_damage(repo);
      auto app = testing::app_for_repo(repo);
      ASSERT_NE(app, nullptr);
      const std::size_t rows = app->state().snapshot.commits.size();
      damage.apply(repo);
      const auto before = files_under(repo.path());

      const shell::DispatchOutcome outcome = change(*app, json);
      ASSERT_NE(outcome.kind, Kind::NotHandled);
      if (outcome.kind == Kind::Failed) {
        EXPECT_FALSE(outcome.error.message.empty());
        if (outcome.error.code == "git.operation_failed") {
          // The status line shows the same text; nothing changed on disk.
          EXPECT_EQ(app->state().status_error, outcome.error.message);
          expect_nothing_lost(before, repo.path(), outcome.error.message,
                              json.find("CreateBranch") != std::string::npos ? "topic" : "");
        }
      }
      std::printf("%-34s %-40s %s\n", damage.name, json.c_str(),
                  outcome.kind == Kind::Ok ? "ok" : outcome.error.message.c_str());

      // Still running: the views can be switched and the history is there.
      EXPECT_EQ(view(*app, R"("ShowHistory")").kind, Kind::Ok);
      EXPECT_EQ(view(*app, R"("ShowChanges")").kind, Kind::Ok);
      EXPECT_LE(app->state().snapshot.commits.size(), rows + 1);
      (void)app->resources();
    }
  }
}

// The disk fills up under the running window: staging and committing fail
// with the reason on the status line and lose nothing; once there is room
// again the same requests work.
TEST(AppFaultInjection, DiskFullReportsTheReasonAndRecovers) {
  SmallTmpfs tmpfs(8 << 20);
  if (!tmpfs.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << tmpfs.why();
  TestRepo source;
  source.commit_files({{"a.txt", "shared content\n"}}, "first");
  for (int i = 0; i < 400; ++i) {
    source.write("many/file" + std::to_string(i) + ".txt", "shared content\n");
  }
  const fs::path root = tmpfs.path() / "repo";
  fs::copy(source.path(), root, fs::copy_options::recursive);
  auto loaded = load_snapshot(root.string());
  ASSERT_TRUE(loaded.has_value());
  GitClientApp app(std::move(*loaded), testing::english(), testing::env_of({}));
  app.set_root(root.string() + "/");

  ASSERT_EQ(fill_up(tmpfs.path() / "filler"), ENOSPC);
  const auto before = files_under(root);
  const auto staged = change(app, R"("StageAll")");
  ASSERT_EQ(staged.kind, Kind::Failed);
  EXPECT_EQ(staged.error.code, "git.operation_failed");
  EXPECT_NE(staged.error.message.find("no space left on device"), std::string::npos)
      << staged.error.message;
  EXPECT_EQ(app.state().status_error, staged.error.message);
  expect_nothing_lost(before, root, staged.error.message);
  EXPECT_EQ(app.state().snapshot.untracked.size(), 400u) << "the snapshot is kept";

  fs::remove(tmpfs.path() / "filler");
  ASSERT_EQ(change(app, R"("StageAll")").kind, Kind::Ok);
  EXPECT_FALSE(app.state().status_error.has_value());
  EXPECT_EQ(app.state().snapshot.staged.size(), 400u);
  ASSERT_EQ(change(app, R"({"Commit":{"message":"with room"}})").kind, Kind::Ok);
  EXPECT_EQ(run({"git", "log", "-1", "--format=%s"}, root).out, "with room\n");
}

}  // namespace
}  // namespace gitclient
