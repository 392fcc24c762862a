// Stashing untracked files, popping and dropping stashes, cross-checked with
// git stash push -u, pop and drop.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/stash_ops.h"
#include "support/repo_fixture.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TestRepo;
using testing_support::trim_newlines;

// Snapshots what git reports for the index, status (listing every untracked file), unstaged diff
// and staged diff. The -z and --binary forms keep paths and binary contents raw, so two twins
// compare equal only if git sees the same thing in all four.
std::string worktree_state(const TestRepo& repo) {
  return "index:\n" + repo.git({"ls-files", "-s", "-z"}) + "\nstatus:\n" +
         repo.git({"status", "--porcelain=v2", "-z", "--untracked-files=all"}) + "\ndiff:\n" +
         repo.git({"diff", "--binary"}) + "\ncached:\n" +
         repo.git({"diff", "--cached", "--binary"});
}

// Copies the whole directory tree, .git included, so the twin starts with the same refs, stashes,
// index and working files; symlinks are copied as links rather than followed.
void copy_repo(const TestRepo& from, const TestRepo& to) {
  fs::copy(from.path(), to.path(), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

// Two stashes: "older" (a staged and an unstaged edit) and "newest".
void two_stashes(TestRepo& repo) {
  repo.commit_files({{"a.txt", "1\n2\n3\n"}, {"b.txt", "bee\n"}}, "base");
  repo.write("a.txt", "1\nstaged\n3\n");
  repo.git({"add", "a.txt"});
  repo.write("b.txt", "unstaged\n");
  // After this push the working tree is back at base, so the b.txt write below is a change against
  // base and not against the "older" stash. stash@{1} ends up holding a staged and an unstaged
  // edit; stash@{0} holds only b.txt.
  repo.git({"stash", "push", "-q", "-m", "older"});
  repo.write("b.txt", "newest\n");
  repo.git({"stash", "push", "-q", "-m", "newest"});
}

TEST(SaveStashUntracked, MatchesGitStashPushU) {
  TestRepo ours;
  ours.commit_files({{"a.txt", "a\n"}}, "base");
  ours.write("a.txt", "changed\n");
  ours.write("new/u.txt", "untracked\n");
  ours.write(".gitignore", "*.log\n");
  ours.write("x.log", "ignored\n");
  // The copy happens after every write, so both twins hold the same changed, untracked and ignored
  // files before either one stashes.
  TestRepo theirs(false);
  copy_repo(ours, theirs);

  // Called with true and compared with git's -u, so untracked files must go into the stash and be
  // removed from the tree.
  const auto id = gitclient::save_stash(ours.str(), "with untracked", true);
  ASSERT_TRUE(id.ok()) << id.error().chain();
  theirs.git({"stash", "push", "-q", "-u", "-m", "with untracked"});

  // The reflog subject takes the form "On <branch>: <message>", and the fixture's branch is main.
  EXPECT_EQ(ours.git({"stash", "list", "--format=%gs"}), "On main: with untracked\n");
  EXPECT_EQ(worktree_state(ours), worktree_state(theirs));
  EXPECT_FALSE(ours.exists("new/u.txt"));
  EXPECT_TRUE(ours.exists("x.log")) << "ignored files stay";
  // The untracked files are in the stash's third parent, as git keeps them.
  EXPECT_EQ(ours.git({"rev-parse", "stash@{0}^3^{tree}"}),
            theirs.git({"rev-parse", "stash@{0}^3^{tree}"}));
  // The untracked part of the patch comes from the third parent, so this also checks that those
  // files sit where git show expects them.
  EXPECT_EQ(ours.git({"stash", "show", "-p", "--include-untracked", "stash@{0}"}),
            theirs.git({"stash", "show", "-p", "--include-untracked", "stash@{0}"}));
  // Only untracked files: git stashes them with -u, and so do we.
  TestRepo only;
  only.commit_files({{"a.txt", "a\n"}}, "base");
  only.write("u.txt", "u\n");
  // Here the message is empty and only an untracked file has changed; the stash must still be
  // created rather than reported as having nothing to save.
  ASSERT_TRUE(gitclient::save_stash(only.str(), "", true).ok());
  EXPECT_FALSE(only.exists("u.txt"));
  ASSERT_TRUE(gitclient::pop_stash(only.str(), 0).ok());
  EXPECT_EQ(only.read("u.txt"), "u\n");
  EXPECT_EQ(only.git({"stash", "list"}), "");
}

TEST(PopStash, MatchesGitStashPop) {
  for (std::size_t index : {0u, 1u}) {
    TestRepo ours;
    two_stashes(ours);
    TestRepo theirs(false);
    copy_repo(ours, theirs);
    // Read before popping, because removing an entry renumbers every stash@{n} after it.
    const std::string dropped =
        trim_newlines(ours.git({"rev-parse", "stash@{" + std::to_string(index) + "}"}));

    const auto popped = gitclient::pop_stash(ours.str(), index);
    ASSERT_TRUE(popped.ok()) << popped.error().chain();
    // The pop returns the id of the stash commit it dropped.
    EXPECT_EQ(*popped, dropped);
    theirs.git({"stash", "pop", "-q", "stash@{" + std::to_string(index) + "}"});
    EXPECT_EQ(worktree_state(ours), worktree_state(theirs)) << index;
    // Comparing ids as well as subjects shows that the same entry was removed and that the one
    // left keeps its commit.
    EXPECT_EQ(ours.git({"stash", "list", "--format=%H %gs"}),
              theirs.git({"stash", "list", "--format=%H %gs"}));
  }
}

// A pop whose apply conflicts fails like git's and keeps the stash (git
// keeps it too).
TEST(PopStash, ConflictingApplyDropsNothing) {
  TestRepo repo;
  two_stashes(repo);
  // stash@{0} also changes b.txt, so applying it would overwrite this local edit.
  repo.write("b.txt", "local edit\n");
  const std::string before = repo.settled_fingerprint();
  const std::string stashes = repo.git({"stash", "list", "--format=%H %gs"});
  const auto popped = gitclient::pop_stash(repo.str(), 0);
  ASSERT_FALSE(popped.ok());
  // text() names the failing step as a git command with the stash index; a failed apply means the
  // drop step never runs.
  EXPECT_EQ(popped.error().text(), "git stash apply stash@{0}");
  EXPECT_EQ(repo.state_fingerprint(), before);
  EXPECT_EQ(repo.git({"stash", "list", "--format=%H %gs"}), stashes);
  // git's pop also fails on the same tree, and its list stays the same afterwards as well.
  EXPECT_NE(repo.git_result({"stash", "pop", "-q"}).status, 0) << "git popped it";
  EXPECT_EQ(repo.git({"stash", "list", "--format=%H %gs"}), stashes);
}

TEST(DropStash, MatchesGitStashDrop) {
  TestRepo ours;
  two_stashes(ours);
  TestRepo theirs(false);
  copy_repo(ours, theirs);
  const std::string older = trim_newlines(ours.git({"rev-parse", "stash@{1}"}));
  const auto dropped = gitclient::drop_stash(ours.str(), 1);
  ASSERT_TRUE(dropped.ok()) << dropped.error().chain();
  // drop returns the id of the dropped commit, read before the drop while it was still stash@{1}.
  EXPECT_EQ(*dropped, older);
  theirs.git({"stash", "drop", "-q", "stash@{1}"});
  EXPECT_EQ(ours.git({"stash", "list", "--format=%H %gs"}),
            theirs.git({"stash", "list", "--format=%H %gs"}));
  EXPECT_EQ(ours.git({"stash", "list", "--format=%gs"}), "On main: newest\n");
  EXPECT_EQ(worktree_state(ours), worktree_state(theirs));

  // Out of range: refused, as git refuses it.
  const auto missing = gitclient::drop_stash(ours.str(), 1);
  // Only one stash is left, so stash@{1} is now out of range.
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(), "git stash drop stash@{1}");
  // reason() is text() followed by ": " and the cause.
  EXPECT_EQ(missing.error().reason(),
            "git stash drop stash@{1}: stash@{1} is not a valid reference");
  EXPECT_NE(ours.git_result({"stash", "drop", "stash@{1}"}).status, 0);
}

// The files of a stash and their patches, as git stash show -p -u prints them.
TEST(StashDiffs, MatchGitStashShow) {
  TestRepo repo;
  repo.commit_files({{"a.txt", "1\n2\n3\n"}, {"gone.txt", "bye\n"}}, "base");
  repo.write("a.txt", "1\ntwo\n3\n");
  repo.git({"add", "a.txt"});
  repo.remove("gone.txt");
  repo.write("fresh.txt", "new\n");
  // The -u flag puts fresh.txt into the stash's untracked parent, which gives a staged change, an
  // unstaged deletion and a new file.
  repo.git({"stash", "push", "-q", "-u", "-m", "mixed"});

  const auto files = gitclient::stash_diffs(repo.str(), 0);
  ASSERT_TRUE(files.ok()) << files.error().chain();
  std::string paths;
  std::string patches;
  for (const auto& f : *files) {
    // is_new is checked first, so an entry flagged both new and deleted would print as " new".
    paths += f.path + (f.is_new ? " new" : f.is_deleted ? " deleted" : "") + "\n";
    // text is a pointer, and every entry is required to carry its patch.
    ASSERT_NE(f.text, nullptr);
    patches += *f.text;
  }
  // The entries are expected in path order, the same order as git's --name-only listing.
  EXPECT_EQ(paths, "a.txt\nfresh.txt new\ngone.txt deleted\n");
  EXPECT_EQ(repo.git({"stash", "show", "--include-untracked", "--name-only", "stash@{0}"}),
            "a.txt\nfresh.txt\ngone.txt\n");
  const std::string git_patch =
      repo.git({"stash", "show", "-p", "--include-untracked", "stash@{0}"});
  // Each string is one changed line, one from a modified file, one from a deleted file and one
  // from an untracked file. Finding each in both outputs checks the hunk bodies without requiring
  // identical patch headers.
  for (const std::string needle : {"-2\n+two\n", "-bye\n", "+new\n"}) {
    EXPECT_NE(git_patch.find(needle), std::string::npos) << needle;
    EXPECT_NE(patches.find(needle), std::string::npos) << needle;
  }
  // Only one stash exists, so index 1 has to fail.
  EXPECT_FALSE(gitclient::stash_diffs(repo.str(), 1).ok());
}

}  // namespace
