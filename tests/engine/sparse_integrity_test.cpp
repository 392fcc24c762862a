// Sparse checkout: files outside the cone (skip-worktree entries absent from
// the working tree) are not changes. Cross-checked with git.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/commit_ops.h"
#include "engine/index_ops.h"
#include "engine/snapshot.h"
#include "support/repo_fixture.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TestRepo;

// in/i.txt inside the cone, out/o.txt outside it, top.txt modified.
void make_sparse(TestRepo& repo) {
  repo.write("in/i.txt", "i\n");
  repo.write("out/o.txt", "o\n");
  repo.write("top.txt", "top\n");
  repo.git({"add", "-A"});
  repo.git({"commit", "-q", "-m", "base"});
  repo.git({"sparse-checkout", "set", "in"});
  repo.write("top.txt", "changed\n");
}

TEST(SparseCheckout, OutsideTheConeIsNotAChange) {
  TestRepo repo;
  make_sparse(repo);
  ASSERT_FALSE(repo.exists("out/o.txt"));
  const auto loaded = gitclient::load_snapshot(repo.str());
  ASSERT_TRUE(loaded.has_value());
  // git lists exactly one change: top.txt modified in the working tree.
  ASSERT_EQ(repo.git({"status", "--porcelain=v1"}), " M top.txt\n");
  ASSERT_EQ(loaded->snapshot.unstaged.size(), 1u);
  EXPECT_EQ(loaded->snapshot.unstaged[0].path, "top.txt");
  EXPECT_TRUE(loaded->snapshot.staged.empty());
  EXPECT_EQ(loaded->diffs.count(gitclient::FileDiffKey{"out/o.txt", false}), 0u);
}

TEST(SparseCheckout, StageAllAndCommitKeepFilesOutsideTheCone) {
  TestRepo ours, theirs;
  make_sparse(ours);
  make_sparse(theirs);
  const gitclient::Status staged = gitclient::stage_all(ours.str());
  ASSERT_TRUE(staged.ok()) << staged.error().chain();
  theirs.git({"add", "-A"});
  // -v shows the skip-worktree mark ("S") beside each entry.
  EXPECT_EQ(ours.git({"ls-files", "-s", "-v"}), theirs.git({"ls-files", "-s", "-v"}));
  EXPECT_EQ(ours.git({"status", "--porcelain=v2"}), theirs.git({"status", "--porcelain=v2"}));

  const auto committed = gitclient::commit(ours.str(), "after stage all");
  ASSERT_TRUE(committed.ok()) << committed.error().chain();
  EXPECT_EQ(ours.git({"ls-tree", "-r", "--name-only", "HEAD"}), "in/i.txt\nout/o.txt\ntop.txt\n");
  EXPECT_EQ(ours.git({"status", "--porcelain=v2"}), "");
}

}  // namespace
