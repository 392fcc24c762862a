// New repositories: the initial branch from init.defaultBranch or "main",
// checked against what `git init` makes.
#include "engine/repository_init.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/repo_fixture.h"

namespace gitclient {
namespace {

namespace fs = std::filesystem;
using testing_support::run;
using testing_support::TempDir;

// git_out runs git with -C on the given directory, so the command acts on that repository whatever
// the test's working directory is. A nonzero exit is recorded as a failure, but the output is
// still returned. Trailing newlines are stripped so results compare directly with bare strings
// such as "refs/heads/trunk".
std::string git_out(const fs::path& dir, const std::vector<std::string>& args) {
  std::vector<std::string> argv{"git", "-C", dir.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  auto r = run(argv);
  EXPECT_EQ(r.status, 0) << r.err;
  while (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
  return r.out;
}

// Each test gets its own temporary directory to create repositories in.
class RepositoryInitTest : public ::testing::Test {
 protected:
  // Unsetting the global init.defaultBranch keeps a value set by one test from leaking into the
  // next. The exit status is ignored because git reports failure when the key was never set.
  void TearDown() override { run({"git", "config", "--global", "--unset", "init.defaultBranch"}); }
  TempDir dir_{"gc-init"};
};

TEST_F(RepositoryInitTest, InitialBranchFollowsTheGlobalSettingLikeGitInit) {
  // With no init.defaultBranch set, the default is "main".
  EXPECT_EQ(default_initial_branch(), "main");
  ASSERT_EQ(run({"git", "config", "--global", "init.defaultBranch", "trunk"}).status, 0);
  EXPECT_EQ(default_initial_branch(), "trunk");

  const fs::path ours = dir_.path() / "deep" / "ours";
  auto made = init_repository(ours.string(), default_initial_branch());
  ASSERT_TRUE(made.ok()) << made.error().chain();
  EXPECT_EQ(*made, ours.string());
  const fs::path theirs = dir_.path() / "theirs";
  // A plain `git init` run under the same setting is the reference that the created repository is
  // compared against.
  ASSERT_EQ(run({"git", "init", "-q", theirs.string()}).status, 0);
  EXPECT_EQ(git_out(ours, {"symbolic-ref", "HEAD"}), "refs/heads/trunk");
  EXPECT_EQ(git_out(ours, {"symbolic-ref", "HEAD"}), git_out(theirs, {"symbolic-ref", "HEAD"}));
  EXPECT_EQ(git_out(ours, {"rev-parse", "--is-bare-repository"}), "false");
  // Empty porcelain output shows that a fresh repository lists no changes at all.
  EXPECT_EQ(git_out(ours, {"status", "--porcelain=v2"}), "");
}

TEST_F(RepositoryInitTest, ChosenBranchAndRefusals) {
  const fs::path path = dir_.path() / "chosen";
  auto made = init_repository(path.string(), "develop");
  ASSERT_TRUE(made.ok()) << made.error().chain();
  EXPECT_EQ(git_out(path, {"symbolic-ref", "HEAD"}), "refs/heads/develop");

  // An existing repository is only re-initialized: its HEAD stays.
  auto again = init_repository(path.string(), "other");
  ASSERT_TRUE(again.ok()) << again.error().chain();
  EXPECT_EQ(git_out(path, {"symbolic-ref", "HEAD"}), "refs/heads/develop");

  const fs::path bad = dir_.path() / "bad";
  // "a..b" is not a valid branch name, so it is refused before anything is written. The checks
  // below show that the directory was never created and that git refuses the same name.
  auto refused = init_repository(bad.string(), "a..b");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().chain(),
            "git init " + bad.string() + ": 'a..b' is not a valid branch name");
  EXPECT_FALSE(fs::exists(bad));
  EXPECT_NE(run({"git", "init", "-q", "-b", "a..b", bad.string()}).status, 0);
}

}  // namespace
}  // namespace gitclient
