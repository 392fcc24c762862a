// Applying a stash over staged changes, cross-checked with git stash apply:
// where git refuses, the apply is refused too; where it applies, the result
// is git's or a refusal that changes nothing, never a lost staged change.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "engine/stash_ops.h"
#include "support/repo_fixture.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TestRepo;

std::string worktree_state(const TestRepo& repo) {
  return "index:\n" + repo.git({"ls-files", "-s"}) + "\nstatus:\n" +
         repo.git({"status", "--porcelain=v2", "--untracked-files=all"}) + "\ndiff:\n" +
         repo.git({"diff"}) + "\ncached:\n" + repo.git({"diff", "--cached"});
}

const char* const kBase = "1\n2\n3\n4\n5\n6\n7\n8\n";

struct StagedCase {
  const char* name;
  // After the stash (line 1 of a.txt changed) was saved.
  std::function<void(TestRepo&)> local;
};

void PrintTo(const StagedCase& c, std::ostream* os) {
  *os << c.name;
}

class StashOverStaged : public ::testing::TestWithParam<StagedCase> {};

TEST_P(StashOverStaged, AgreesWithGitStashApply) {
  TestRepo ours;
  ours.commit_files({{"a.txt", kBase}, {"b.txt", "bee\n"}}, "base");
  ours.write("a.txt", "one\n2\n3\n4\n5\n6\n7\n8\n");
  ours.git({"stash", "-q"});
  GetParam().local(ours);
  ours.date_back_working_files();
  TestRepo theirs(false);
  fs::copy(ours.path(), theirs.path(),
           fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  const std::string before = ours.settled_fingerprint();

  const gitclient::Status result = gitclient::apply_stash(ours.str(), 0);
  const auto git = theirs.git_result({"stash", "apply", "-q"});
  if (git.status != 0) {
    EXPECT_FALSE(result.ok()) << "git refused: " << git.err;
  }
  if (result.ok()) {
    EXPECT_EQ(worktree_state(ours), worktree_state(theirs));
  } else {
    // libgit2 refuses any staged change, where git merges around some: a
    // refusal is fine as long as it leaves everything as it was.
    EXPECT_EQ(ours.state_fingerprint(), before) << result.error().chain();
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, StashOverStaged,
                         ::testing::Values(StagedCase{"staged_elsewhere_in_the_file",
                                                      [](TestRepo& r) {
                                                        r.write("a.txt",
                                                                "1\n2\n3\n4\n5\n6\n7\neight\n");
                                                        r.git({"add", "a.txt"});
                                                      }},
                                           StagedCase{"staged_then_edited_back_to_head",
                                                      [](TestRepo& r) {
                                                        r.write("a.txt",
                                                                "1\n2\n3\n4\n5\n6\n7\neight\n");
                                                        r.git({"add", "a.txt"});
                                                        r.write("a.txt", kBase);
                                                      }},
                                           StagedCase{"staged_other_file",
                                                      [](TestRepo& r) {
                                                        r.write("b.txt", "staged bee\n");
                                                        r.git({"add", "b.txt"});
                                                      }}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
