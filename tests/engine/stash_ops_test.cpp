// Stash operations, cross-checked with git stash.
#include "engine/stash_ops.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "support/repo_fixture.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::TestRepo;
using testing_support::trim_newlines;

// Joins the index entries, the porcelain v2 status with every untracked file, the unstaged diff
// and the staged diff into one text. Two repositories compare equal only when all four agree, and
// --binary keeps changes to binary files visible in the diffs.
std::string worktree_state(const TestRepo& repo) {
  return "index:\n" + repo.git({"ls-files", "-s", "-z"}) + "\nstatus:\n" +
         repo.git({"status", "--porcelain=v2", "-z", "--untracked-files=all"}) + "\ndiff:\n" +
         repo.git({"diff", "--binary"}) + "\ncached:\n" +
         repo.git({"diff", "--cached", "--binary"});
}

// Copies the whole directory tree, .git included, with symlinks kept as links. The engine's result
// in ours can then be compared with git's result in theirs, both starting from the same bytes.
void copy_repo(const TestRepo& from, const TestRepo& to) {
  fs::copy(from.path(), to.path(), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

void base(TestRepo& repo) {
  repo.commit_files({{"a.txt", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n"},
                     {"b.txt", "bee\n"},
                     {"c.txt", "sea\n"},
                     {"dir/ü d.txt", "dee\n"}},
                    "base");
}

// Staged and unstaged edits, a staged new file, a deletion, an untracked file.
void mixed_changes(TestRepo& repo) {
  repo.write("a.txt", "1\n2\nstaged\n4\n5\n6\n7\n8\n9\n10\n");
  repo.git({"add", "a.txt"});
  repo.write("b.txt", "unstaged bee\n");
  repo.write("new.txt", "new\n");
  repo.git({"add", "new.txt"});
  repo.remove("dir/ü d.txt");
  repo.write("untracked.txt", "stays\n");
}

// save_stash runs in ours and git stash push runs in a byte-identical copy. The two must agree on
// the reflog subject, both stash trees, the state left behind and the untracked file.
TEST(SaveStash, MatchesGitStashPush) {
  TestRepo ours;
  base(ours);
  mixed_changes(ours);
  TestRepo theirs(false);
  copy_repo(ours, theirs);

  const auto id = gitclient::save_stash(ours.str(), "my message");
  ASSERT_TRUE(id.ok()) << id.error().chain();
  theirs.git({"stash", "push", "-q", "-m", "my message"});

  // The returned id is the first seven hex digits of the new stash commit, so a stash at 1a2b3c4d…
  // gives "1a2b3c4".
  EXPECT_EQ(trim_newlines(ours.git({"rev-parse", "stash@{0}"})).substr(0, 7), *id);
  EXPECT_EQ(ours.git({"stash", "list", "--format=%gs"}), "On main: my message\n");
  EXPECT_EQ(ours.git({"stash", "list", "--format=%gs"}),
            theirs.git({"stash", "list", "--format=%gs"}));
  // stash@{0}^{tree} is the saved working tree and ^2 is the saved index. Comparing tree ids
  // rather than commit ids keeps commit timestamps out of the comparison.
  for (const char* tree : {"stash@{0}^{tree}", "stash@{0}^2^{tree}"})
    EXPECT_EQ(ours.git({"rev-parse", tree}), theirs.git({"rev-parse", tree})) << tree;
  EXPECT_EQ(worktree_state(ours), worktree_state(theirs));
  EXPECT_EQ(ours.read("untracked.txt"), "stays\n");
}

// A message made only of spaces and newlines counts as blank, so the subject falls back to WIP, as
// git's own default does.
TEST(SaveStash, BlankMessageIsStoredAsWip) {
  TestRepo repo;
  base(repo);
  repo.write("b.txt", "changed\n");
  ASSERT_TRUE(gitclient::save_stash(repo.str(), " \n ").ok());
  EXPECT_EQ(repo.git({"stash", "list", "--format=%gs"}), "On main: WIP\n");
}

// name labels the test instance, arrange builds the repository, and text is the exact top-level
// error text expected.
struct SaveFailure {
  std::string name;
  std::function<void(TestRepo&)> arrange;
  std::string text;
};

void PrintTo(const SaveFailure& c, std::ostream* os) {
  *os << c.name;
}

class SaveStashFails : public ::testing::TestWithParam<SaveFailure> {};

// The fingerprint is taken before the call and again after it, so a failed save must leave the
// index, the working tree and the refs exactly as arranged.
TEST_P(SaveStashFails, WithItsMessageAndChangesNothing) {
  TestRepo repo;
  GetParam().arrange(repo);
  const std::string before = repo.settled_fingerprint();
  const auto id = gitclient::save_stash(repo.str(), "message");
  ASSERT_FALSE(id.ok());
  EXPECT_EQ(id.error().text(), GetParam().text);
  EXPECT_EQ(repo.state_fingerprint(), before);
}

// Only the identity case has its own message; every other case expects the text "git stash push".
// Untracked-only and clean trees have nothing a plain push saves, and a repository without commits
// has no HEAD to stash against.
INSTANTIATE_TEST_SUITE_P(
    Cases, SaveStashFails,
    ::testing::Values(SaveFailure{"only_untracked_changes",
                                  [](TestRepo& r) {
                                    base(r);
                                    r.write("untracked.txt", "u\n");
                                  },
                                  "git stash push"},
                      SaveFailure{"no_changes", [](TestRepo& r) { base(r); }, "git stash push"},
                      SaveFailure{"no_commits_yet",
                                  [](TestRepo& r) {
                                    r.write("a.txt", "a\n");
                                    r.git({"add", "a.txt"});
                                  },
                                  "git stash push"},
                      SaveFailure{"no_identity",
                                  [](TestRepo& r) {
                                    base(r);
                                    r.write("b.txt", "changed\n");
                                    // With both keys removed from the repository's config, the
                                    // expected error is the identity message rather than the
                                    // command name.
                                    r.git({"config", "--unset", "user.name"});
                                    r.git({"config", "--unset", "user.email"});
                                  },
                                  "no identity — set user.name and user.email"},
                      SaveFailure{"index_locked",
                                  [](TestRepo& r) {
                                    base(r);
                                    mixed_changes(r);
                                    // An existing index.lock, even an empty one, makes the index
                                    // look held by another process.
                                    std::ofstream(r.path() / ".git" / "index.lock") << "";
                                  },
                                  "git stash push"}),
    [](const auto& info) { return info.param.name; });

// A stash of mixed changes, then what happened in the repository since.
struct ApplyCase {
  std::string name;
  std::function<void(TestRepo&)> since;
};

void PrintTo(const ApplyCase& c, std::ostream* os) {
  *os << c.name;
}

// Leaves two stashes: stash@{1} holds the mixed changes ("older") and stash@{0} holds only the
// c.txt edit ("newest"). Applying index 1 therefore targets a stash that is not on top.
void stash_mixed_changes(TestRepo& repo) {
  base(repo);
  mixed_changes(repo);
  repo.git({"stash", "push", "-q", "-m", "older"});
  repo.write("c.txt", "newest stash\n");
  repo.git({"stash", "push", "-q", "-m", "newest"});
}

class ApplyVsGit : public ::testing::TestWithParam<ApplyCase> {};

// The stash list is compared by hash and subject before and after, so applying must never drop or
// rewrite the stash.
TEST_P(ApplyVsGit, AppliesLikeGitStashApplyAndKeepsTheStash) {
  TestRepo ours;
  stash_mixed_changes(ours);
  GetParam().since(ours);
  TestRepo theirs(false);
  copy_repo(ours, theirs);
  const std::string stashes = ours.git({"stash", "list", "--format=%H %gs"});

  const auto result = gitclient::apply_stash(ours.str(), 1);
  ASSERT_TRUE(result.ok()) << result.error().chain();
  theirs.git({"stash", "apply", "-q", "stash@{1}"});
  EXPECT_EQ(worktree_state(ours), worktree_state(theirs));
  EXPECT_EQ(ours.read("a.txt"), theirs.read("a.txt"));
  EXPECT_EQ(ours.git({"stash", "list", "--format=%H %gs"}), stashes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ApplyVsGit,
    ::testing::Values(
        ApplyCase{"clean_tree", [](TestRepo&) {}},
        ApplyCase{"unrelated_local_edit", [](TestRepo& r) { r.write("c.txt", "local\n"); }},
        ApplyCase{"commit_elsewhere_in_the_same_file",
                  [](TestRepo& r) {
                    r.commit_files({{"a.txt", "1\n2\n3\n4\n5\n6\n7\n8\n9\ncommitted\n"}}, "later");
                  }}),
    [](const auto& info) { return info.param.name; });

class ApplyRefused : public ::testing::TestWithParam<ApplyCase> {};

// Applying would conflict with what happened since: git fails too; the
// engine fails before touching anything (libgit2 alone would write conflict
// markers over a committed change and report success).
TEST_P(ApplyRefused, FailsAndChangesNothing) {
  TestRepo ours;
  stash_mixed_changes(ours);
  GetParam().since(ours);
  TestRepo theirs(false);
  copy_repo(ours, theirs);
  // The expected error names the stash by its index, and the cause must be set so that the
  // underlying reason stays in the chain.
  const std::string before = ours.settled_fingerprint();

  const auto result = gitclient::apply_stash(ours.str(), 1);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().text(), "git stash apply stash@{1}");
  EXPECT_NE(result.error().cause(), nullptr);
  EXPECT_EQ(ours.state_fingerprint(), before);
  // Runs only after ours has been checked, and confirms that git itself refuses the same apply in
  // the untouched copy.
  EXPECT_NE(theirs.git_result({"stash", "apply", "-q", "stash@{1}"}).status, 0) << "git applied it";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ApplyRefused,
    ::testing::Values(
        ApplyCase{"committed_change_to_the_same_lines",
                  [](TestRepo& r) {
                    r.commit_files({{"a.txt", "1\n2\ncommitted\n4\n5\n6\n7\n8\n9\n10\n"}}, "later");
                  }},
        ApplyCase{"unstaged_edit_of_a_stashed_file",
                  [](TestRepo& r) { r.write("b.txt", "local\n"); }},
        ApplyCase{"staged_edit_of_a_stashed_file",
                  [](TestRepo& r) {
                    // Stages a whole new a.txt, overlapping the stash's staged change to the same
                    // file.
                    r.write("a.txt", "staged locally\n");
                    r.git({"add", "a.txt"});
                  }},
        ApplyCase{"index_locked",
                  [](TestRepo& r) { std::ofstream(r.path() / ".git" / "index.lock") << ""; }}),
    [](const auto& info) { return info.param.name; });

// Only two stashes exist, so index 3 is out of range; the error text still names stash@{3}.
TEST(ApplyStash, IndexOutOfRange) {
  TestRepo repo;
  stash_mixed_changes(repo);
  const std::string before = repo.settled_fingerprint();
  const auto result = gitclient::apply_stash(repo.str(), 3);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().text(), "git stash apply stash@{3}");
  EXPECT_EQ(repo.state_fingerprint(), before);
}

TEST(StashOps, MissingRepository) {
  TempDir nowhere("gc-norepo");
  // Both operations report the missing repository with the directory they were given.
  const std::string text = "no git repository at or above " + nowhere.str();
  const auto saved = gitclient::save_stash(nowhere.str(), "m");
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().text(), text);
  const auto applied = gitclient::apply_stash(nowhere.str(), 0);
  ASSERT_FALSE(applied.ok());
  EXPECT_EQ(applied.error().text(), text);
}

}  // namespace
