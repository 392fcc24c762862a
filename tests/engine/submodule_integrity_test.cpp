// Stage and discard on a submodule entry, cross-checked with git: staging
// records the submodule's new commit (git add), discarding checks out the
// recorded commit when the submodule is clean (git restore
// --recurse-submodules) and is refused otherwise. Never a success that did
// nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/index_ops.h"
#include "support/repo_fixture.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::TestRepo;

std::string trim(std::string s) {
  return testing_support::trim_newlines(std::move(s));
}

// A superproject with submodule "sub" whose checkout moved one commit ahead
// of the recorded one.
struct SuperRepo {
  TempDir dir{"gc-super"};
  TestRepo repo;
  std::string recorded;
  std::string ahead;

  SuperRepo() {
    const fs::path origin = dir.path() / "s";
    testing_support::run({"git", "init", "-q", "-b", "main", origin.string()});
    testing_support::write_bytes(origin / "f.txt", "one\n");
    testing_support::run({"git", "-C", origin.string(), "add", "f.txt"});
    testing_support::run({"git", "-C", origin.string(), "-c", "user.name=T", "-c",
                          "user.email=t@example.com", "commit", "-q", "-m", "s1"});
    repo.write("top.txt", "top\n");
    repo.git(
        {"-c", "protocol.file.allow=always", "submodule", "add", "-q", origin.string(), "sub"});
    repo.git({"add", "-A"});
    repo.git({"commit", "-q", "-m", "add sub"});
    recorded = sub_head();
    repo.write("sub/f.txt", "two\n");
    sub_git({"add", "f.txt"});
    sub_git({"-c", "user.name=T", "-c", "user.email=t@example.com", "commit", "-q", "-m", "s2"});
    ahead = sub_head();
  }
  std::string sub_git(const std::vector<std::string>& args) const {
    std::vector<std::string> argv{"git", "-C", (repo.path() / "sub").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return testing_support::run(argv).out;
  }
  std::string sub_head() const { return trim(sub_git({"rev-parse", "HEAD"})); }
  std::string index_entry() const { return repo.git({"ls-files", "-s", "sub"}); }
  // git's status once the new commit is staged.
  std::string staged_status() const {
    return "1 M. S... 160000 160000 160000 " + recorded + " " + ahead + " sub\n";
  }
};

TEST(SubmoduleEntry, StageRecordsTheNewCommitLikeGitAdd) {
  SuperRepo ours, theirs;
  const gitclient::Status result = gitclient::stage_file(ours.repo.str(), "sub");
  ASSERT_TRUE(result.ok()) << result.error().chain();
  theirs.repo.git({"add", "sub"});
  EXPECT_NE(ours.index_entry().find(ours.ahead), std::string::npos) << ours.index_entry();
  // The two repositories' commits differ in their dates: each is compared
  // with the status its own ids give.
  EXPECT_EQ(theirs.repo.git({"status", "--porcelain=v2"}), theirs.staged_status());
  EXPECT_EQ(ours.repo.git({"status", "--porcelain=v2"}), ours.staged_status());
}

TEST(SubmoduleEntry, StageAllRecordsTheNewCommitLikeGitAddAll) {
  SuperRepo ours, theirs;
  const gitclient::Status result = gitclient::stage_all(ours.repo.str());
  ASSERT_TRUE(result.ok()) << result.error().chain();
  theirs.repo.git({"add", "-A"});
  EXPECT_NE(ours.index_entry().find(ours.ahead), std::string::npos) << ours.index_entry();
  // The two repositories' commits differ in their dates: each is compared
  // with the status its own ids give.
  EXPECT_EQ(theirs.repo.git({"status", "--porcelain=v2"}), theirs.staged_status());
  EXPECT_EQ(ours.repo.git({"status", "--porcelain=v2"}), ours.staged_status());
}

TEST(SubmoduleEntry, DiscardChecksOutTheRecordedCommitWhenClean) {
  SuperRepo ours, theirs;
  const gitclient::Status result = gitclient::discard_file(ours.repo.str(), "sub");
  ASSERT_TRUE(result.ok()) << result.error().chain();
  theirs.repo.git({"restore", "--recurse-submodules", "--", "sub"});
  EXPECT_EQ(ours.sub_head(), ours.recorded);
  EXPECT_EQ(ours.repo.read("sub/f.txt"), "one\n");
  EXPECT_EQ(ours.repo.git({"status", "--porcelain=v2"}), "");
  EXPECT_EQ(ours.repo.git({"status", "--porcelain=v2"}),
            theirs.repo.git({"status", "--porcelain=v2"}));
}

TEST(SubmoduleEntry, DiscardRefusesWhenTheSubmoduleHasLocalChanges) {
  SuperRepo ours;
  ours.repo.write("sub/f.txt", "uncommitted\n");
  const std::string before = ours.repo.state_fingerprint();
  const gitclient::Status result = gitclient::discard_file(ours.repo.str(), "sub");
  ASSERT_FALSE(result.ok()) << "discarded over the submodule's own changes";
  EXPECT_NE(result.error().chain().find("local changes"), std::string::npos)
      << result.error().chain();
  EXPECT_EQ(ours.sub_head(), ours.ahead);
  EXPECT_EQ(ours.repo.read("sub/f.txt"), "uncommitted\n");
  EXPECT_EQ(ours.repo.state_fingerprint(), before);
}

TEST(SubmoduleEntry, HunkActionsRefuseInsteadOfDoingNothing) {
  SuperRepo ours;
  const std::string before = ours.repo.state_fingerprint();
  for (const auto& result : {gitclient::stage_hunk(ours.repo.str(), "sub", 0),
                             gitclient::discard_hunk(ours.repo.str(), "sub", 0)}) {
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error().chain().find("submodule"), std::string::npos)
        << result.error().chain();
  }
  EXPECT_EQ(ours.sub_head(), ours.ahead);
  EXPECT_EQ(ours.repo.state_fingerprint(), before);
}

}  // namespace
