// Sparse checkout: files outside the cone (skip-worktree entries absent from
// the working tree) are not changes. Cross-checked with git.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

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

struct OutsideCase {
  const char* name;
  std::function<gitclient::Status(const std::string&)> op;
  std::vector<std::string> git;  // git's own command, refused just the same
};

void PrintTo(const OutsideCase& c, std::ostream* os) {
  *os << c.name;
}

class OutsideTheCone : public ::testing::TestWithParam<OutsideCase> {};

// Asked for by name (through --invoke or a script), a path outside the cone
// is refused like git add and git restore refuse it: its deletion is never
// staged and it is not written back.
TEST_P(OutsideTheCone, RefusedLikeGitAndNothingChanges) {
  TestRepo repo;
  make_sparse(repo);
  const std::string before = repo.state_fingerprint();
  const gitclient::Status result = GetParam().op(repo.str());
  ASSERT_FALSE(result.ok()) << "acted on a path outside the sparse cone";
  EXPECT_NE(result.error().chain().find("outside of your sparse-checkout definition"),
            std::string::npos)
      << result.error().chain();
  EXPECT_EQ(repo.state_fingerprint(), before);
  EXPECT_FALSE(repo.exists("out/o.txt"));
  EXPECT_NE(repo.git_result(GetParam().git).status, 0);
  EXPECT_EQ(repo.state_fingerprint(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Ops, OutsideTheCone,
    ::testing::Values(
        OutsideCase{"stage_file",
                    [](const std::string& r) { return gitclient::stage_file(r, "out/o.txt"); },
                    {"add", "--", "out/o.txt"}},
        OutsideCase{"stage_hunk",
                    [](const std::string& r) { return gitclient::stage_hunk(r, "out/o.txt", 0); },
                    {"add", "-A", "--", "out/o.txt"}},
        OutsideCase{"discard_file",
                    [](const std::string& r) { return gitclient::discard_file(r, "out/o.txt"); },
                    {"restore", "--", "out/o.txt"}},
        OutsideCase{"discard_hunk",
                    [](const std::string& r) { return gitclient::discard_hunk(r, "out/o.txt", 0); },
                    {"restore", "--", "out/o.txt"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
