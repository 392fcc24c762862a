// Pull and fetch against a repository on disk, cross-checked with git: a
// fast-forward never replaces a staged change, and a fetch never moves a
// checked-out branch.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/remote_ops.h"
#include "support/repo_fixture.h"

namespace {

namespace fs = std::filesystem;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::TestRepo;

std::string index_and_status(const TestRepo& repo) {
  return "index:\n" + repo.git({"ls-files", "-s"}) + "\nstatus:\n" +
         repo.git({"status", "--porcelain=v2", "--untracked-files=all"});
}

// An upstream repository on disk (bare) and two identical clones of it: one
// for the engine, one for git itself.
struct Upstream {
  TempDir dir{"gc-upstream"};
  TestRepo seed;
  fs::path bare() const { return dir.path() / "up.git"; }

  Upstream() {
    seed.write("a.txt", "1\n2\n3\n4\n5\n6\n7\n8\n");
    seed.write("b.txt", "bee\n");
    seed.git({"add", "-A"});
    seed.git({"commit", "-q", "-m", "base"});
    testing_support::run({"git", "clone", "-q", "--bare", seed.str(), bare().string()});
  }
  void clone_into(TestRepo& work) const {
    work.git({"remote", "add", "origin", bare().string()});
    work.git({"fetch", "-q", "origin"});
    work.git({"checkout", "-q", "-b", "main", "--track", "origin/main"});
  }
  // Two fresh repositories following the upstream the same way: one for
  // us, one for git.
  void clone_into_twins(TestRepo& ours, TestRepo& theirs) const {
    for (TestRepo* r : {&ours, &theirs}) {
      r->git({"init", "-q", "-b", "start"});
      r->git({"config", "user.name", "T"});
      r->git({"config", "user.email", "t@example.com"});
      clone_into(*r);
    }
  }
  // A new commit on the upstream's main changing `file`.
  void advance(const std::string& file, const std::string& content) {
    seed.write(file, content);
    seed.git({"commit", "-q", "-am", "upstream change"});
    seed.git({"push", "-q", bare().string(), "main"});
  }
};

struct PullCase {
  const char* name;
  const char* upstream_file;
  // Local state before pulling: a staged change to a.txt, its working file
  // edited back to HEAD's content (what libgit2's safe checkout cannot see).
  bool staged_on_same_file;
};

class PullOverStaged : public ::testing::TestWithParam<PullCase> {};

TEST_P(PullOverStaged, AgreesWithGitPullFastForwardOnly) {
  const PullCase& c = GetParam();
  Upstream up;
  TestRepo ours(false), theirs(false);
  up.clone_into_twins(ours, theirs);
  up.advance(c.upstream_file, "changed upstream\n");
  for (TestRepo* r : {&ours, &theirs}) {
    r->write("a.txt", "1\n2\n3\n4\n5\n6\n7\nstaged\n");
    r->git({"add", "a.txt"});
    r->write("a.txt", "1\n2\n3\n4\n5\n6\n7\n8\n");
    r->git({"fetch", "-q", "origin"});
  }
  const std::string before = ours.state_fingerprint();

  const gitclient::Status result = gitclient::pull(ours.str(), std::nullopt);
  const RunResult git = theirs.git_result({"pull", "-q", "--ff-only"});
  if (c.staged_on_same_file) {
    ASSERT_FALSE(result.ok()) << "pull replaced the staged change";
    EXPECT_NE(git.status, 0) << "git pulled: " << git.out;
    EXPECT_EQ(result.error().text(), "cannot pull over local changes");
    EXPECT_NE(result.error().chain().find("a.txt would be overwritten by merge"), std::string::npos)
        << result.error().chain();
    EXPECT_EQ(ours.state_fingerprint(), before);
  } else {
    ASSERT_TRUE(result.ok()) << result.error().chain();
    EXPECT_EQ(git.status, 0) << git.err;
    EXPECT_EQ(ours.head(), theirs.head());
  }
  EXPECT_EQ(index_and_status(ours), index_and_status(theirs));
}

const PullCase kPullCases[] = {
    {"staged_change_upstream_touches", "a.txt", true},
    {"staged_change_elsewhere", "b.txt", false},
};

INSTANTIATE_TEST_SUITE_P(Cases, PullOverStaged, ::testing::ValuesIn(kPullCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A tracked file deleted in the working tree that the fast-forward changes:
// git writes the new version (nothing local is lost); libgit2's safe
// checkout took the deletion for a local change and refused.
TEST(PullFastForward, WritesAMissingFileTheUpstreamChangedLikeGit) {
  Upstream up;
  TestRepo ours(false), theirs(false);
  up.clone_into_twins(ours, theirs);
  up.advance("b.txt", "changed upstream\n");
  for (TestRepo* r : {&ours, &theirs}) {
    r->remove("b.txt");
    r->git({"fetch", "-q", "origin"});
  }
  const gitclient::Status result = gitclient::pull(ours.str(), std::nullopt);
  const RunResult git = theirs.git_result({"pull", "-q", "--ff-only"});
  ASSERT_EQ(git.status, 0) << git.err;
  ASSERT_TRUE(result.ok()) << result.error().chain();
  EXPECT_EQ(ours.head(), theirs.head());
  EXPECT_EQ(ours.read("b.txt"), theirs.read("b.txt"));
  EXPECT_EQ(index_and_status(ours), index_and_status(theirs));
}

struct FetchCase {
  const char* name;
  const char* refspec;       // added to remote.origin.fetch
  bool from_other_worktree;  // the branch is checked out in a linked worktree
};

class FetchIntoCheckedOut : public ::testing::TestWithParam<FetchCase> {};

TEST_P(FetchIntoCheckedOut, RefusesLikeGitAndChangesNothing) {
  const FetchCase& c = GetParam();
  Upstream up;
  TestRepo work(false);
  work.git({"init", "-q", "-b", "start"});
  work.git({"config", "user.name", "T"});
  work.git({"config", "user.email", "t@example.com"});
  up.clone_into(work);
  TempDir linked_parent("gc-linked");
  const fs::path linked = linked_parent.path() / "wt";
  if (c.from_other_worktree) {
    work.git({"checkout", "-q", "-b", "side"});
    work.git({"worktree", "add", "-q", linked.string(), "main"});
  }
  // Local main holds a commit the upstream lacks, so a forced fetch would move it.
  const fs::path main_dir = c.from_other_worktree ? linked : work.path();
  testing_support::write_bytes(main_dir / "local.txt", "mine\n");
  testing_support::run({"git", "add", "local.txt"}, main_dir);
  testing_support::run({"git", "commit", "-q", "-m", "local"}, main_dir);
  up.advance("b.txt", "new\n");
  work.git({"config", "--add", "remote.origin.fetch", c.refspec});
  const std::string before = work.state_fingerprint();
  const std::string main_before = work.git({"rev-parse", "main"});

  const auto result = gitclient::fetch(work.str(), std::nullopt);
  ASSERT_FALSE(result.ok()) << "fetch wrote into the checked-out branch";
  const std::string expected = "refusing to fetch into branch 'refs/heads/main' checked out at '" +
                               fs::canonical(main_dir).string() + "'";
  EXPECT_EQ(result.error().chain(), "git fetch origin: " + expected);
  EXPECT_EQ(work.git({"rev-parse", "main"}), main_before);
  EXPECT_EQ(work.state_fingerprint(), before);

  const RunResult git = work.git_result({"fetch", "-q", "origin"});
  EXPECT_NE(git.status, 0);
  EXPECT_NE(git.err.find(expected), std::string::npos) << git.err;
  EXPECT_EQ(work.state_fingerprint(), before);
}

const FetchCase kFetchCases[] = {
    {"explicit_refspec", "+refs/heads/main:refs/heads/main", false},
    {"pattern_refspec", "+refs/heads/*:refs/heads/*", false},
    {"branch_of_linked_worktree", "+refs/heads/main:refs/heads/main", true},
};

INSTANTIATE_TEST_SUITE_P(Cases, FetchIntoCheckedOut, ::testing::ValuesIn(kFetchCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A bare mirror has nothing checked out: its fetch updates every branch, as
// git's does.
TEST(FetchIntoBare, MirrorUpdatesItsBranches) {
  Upstream up;
  TempDir mirror_parent("gc-mirror");
  const fs::path mirror = mirror_parent.path() / "m.git";
  testing_support::run({"git", "clone", "-q", "--mirror", up.bare().string(), mirror.string()});
  up.advance("b.txt", "new\n");
  const auto result = gitclient::fetch(mirror.string(), std::nullopt);
  ASSERT_TRUE(result.ok()) << result.error().chain();
  EXPECT_EQ(testing_support::run({"git", "rev-parse", "main"}, mirror).out,
            testing_support::run({"git", "rev-parse", "main"}, up.bare()).out);
}

}  // namespace
