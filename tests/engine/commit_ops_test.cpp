// Committing, checked with git log / git cat-file.
#include "engine/commit_ops.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/repo_fixture.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::TestRepo;
using testing_support::trim_newlines;

// The raw message of a commit object, exactly as stored.
std::string raw_message(const TestRepo& repo, const std::string& rev) {
  // cat-file prints header lines, one blank line, then the message; the first "\n\n" is that
  // separator, so a message that itself starts with blank lines keeps them in the result.
  const std::string object = repo.git({"cat-file", "commit", rev});
  return object.substr(object.find("\n\n") + 2);
}

// rev-list --parents prints the commit id followed by its parents, separated by spaces; the loop
// skips the first token. For "c p1 p2" it pushes p1, then p2 when next is npos; a root commit has
// no space and gives an empty list.
std::vector<std::string> parents_of(const TestRepo& repo, const std::string& rev) {
  std::vector<std::string> out;
  const std::string line = trim_newlines(repo.git({"rev-list", "--parents", "-n", "1", rev}));
  std::size_t pos = line.find(' ');
  while (pos != std::string::npos) {
    const std::size_t next = line.find(' ', pos + 1);
    out.push_back(
        line.substr(pos + 1, next == std::string::npos ? std::string::npos : next - pos - 1));
    pos = next;
  }
  return out;
}

// Parameterised by the exact message string handed to commit.
class CommitMessage : public ::testing::TestWithParam<std::string> {};

TEST_P(CommitMessage, CommitsTheIndexWithTheMessageAsPassed) {
  TestRepo repo;
  const std::string parent = repo.commit_files({{"a.txt", "a\n"}, {"b.txt", "b\n"}}, "base");
  repo.write("a.txt", "staged\n");
  repo.git({"add", "a.txt"});
  repo.write("b.txt", "unstaged\n");
  // write-tree records the tree of the index now, so the commit's tree can be compared against
  // what was staged.
  const std::string staged_tree = trim_newlines(repo.git({"write-tree"}));

  const auto id = gitclient::commit(repo.str(), GetParam());
  ASSERT_TRUE(id.ok()) << id.error().chain();
  // The returned id is seven lowercase hex characters, the prefix of the full HEAD id.
  EXPECT_EQ(id->size(), 7u);
  EXPECT_EQ(id->find_first_not_of("0123456789abcdef"), std::string::npos) << *id;
  EXPECT_EQ(repo.head().substr(0, 7), *id);
  // The stored message equals the parameter byte for byte: no whitespace is trimmed and no
  // trailing newline is added.
  EXPECT_EQ(raw_message(repo, "HEAD"), GetParam());
  // Author and committer are both the identity configured in the fixture repository.
  EXPECT_EQ(trim_newlines(repo.git({"log", "-1", "--format=%an <%ae>|%cn <%ce>"})),
            "Test User <test@example.com>|Test User <test@example.com>");
  EXPECT_EQ(trim_newlines(repo.git({"rev-parse", "HEAD^{tree}"})), staged_tree);
  EXPECT_EQ(parents_of(repo, "HEAD"), std::vector<std::string>{parent});
  // HEAD still points at refs/heads/main, so commit advanced the branch instead of detaching HEAD.
  EXPECT_EQ(trim_newlines(repo.git({"symbolic-ref", "HEAD"})), "refs/heads/main");
  // Nothing staged any more; the unstaged edit is untouched.
  EXPECT_EQ(repo.git({"diff", "--cached", "--name-only"}), "");
  // Only a.txt was committed; the edit to b.txt remains in the working tree alone.
  EXPECT_EQ(repo.git({"diff", "--name-only"}), "b.txt\n");
}

// The messages cover a body, a missing final newline, surrounding blank lines and whitespace, and
// non-ASCII UTF-8.
INSTANTIATE_TEST_SUITE_P(Messages, CommitMessage,
                         ::testing::Values("Subject\n\nBody line\n", "no newline at all",
                                           "\n\n  leading blank lines and blanks  \n\t",
                                           "Grüße ✓ — unicode\n"));

// On an unborn branch the commit has no parent and commit creates refs/heads/main pointing at it.
TEST(Commit, FirstCommitHasNoParentAndCreatesTheBranch) {
  TestRepo repo;
  repo.write("first.txt", "1\n");
  repo.git({"add", "first.txt"});
  const auto id = gitclient::commit(repo.str(), "first");
  ASSERT_TRUE(id.ok()) << id.error().chain();
  EXPECT_TRUE(parents_of(repo, "HEAD").empty());
  EXPECT_EQ(trim_newlines(repo.git({"rev-parse", "refs/heads/main"})).substr(0, 7), *id);
  EXPECT_EQ(trim_newlines(repo.git({"ls-tree", "--name-only", "HEAD"})), "first.txt");
}

// With nothing staged, commit still creates a commit whose tree equals its parent's rather than
// refusing.
TEST(Commit, IndexEqualToHeadGivesAnEmptyCommit) {
  TestRepo repo;
  const std::string parent = repo.commit_files({{"a.txt", "a\n"}}, "base");
  const auto id = gitclient::commit(repo.str(), "nothing changed");
  ASSERT_TRUE(id.ok()) << id.error().chain();
  EXPECT_EQ(parents_of(repo, "HEAD"), std::vector<std::string>{parent});
  EXPECT_EQ(repo.git({"rev-parse", "HEAD^{tree}"}), repo.git({"rev-parse", parent + "^{tree}"}));
}

// On a detached HEAD the new commit moves HEAD alone and main stays at base.
TEST(Commit, DetachedHeadMovesOnlyHead) {
  TestRepo repo;
  const std::string base = repo.commit_files({{"a.txt", "a\n"}}, "base");
  repo.git({"checkout", "-q", "--detach"});
  repo.write("a.txt", "detached work\n");
  repo.git({"add", "a.txt"});
  const auto id = gitclient::commit(repo.str(), "on a detached head");
  ASSERT_TRUE(id.ok()) << id.error().chain();
  // symbolic-ref -q exits non-zero when HEAD is detached, so HEAD is still detached after the
  // commit.
  EXPECT_FALSE(repo.git_result({"symbolic-ref", "-q", "HEAD"}).status == 0);
  EXPECT_EQ(repo.head().substr(0, 7), *id);
  EXPECT_EQ(trim_newlines(repo.git({"rev-parse", "main"})), base);
}

// The second parent comes from the merge in progress; main's tip is listed first and side second,
// as git merge records them.
TEST(Commit, ConcludingAMergeRecordsBothParentsAndEndsTheMerge) {
  TestRepo repo;
  repo.commit_files({{"c.txt", "base\n"}}, "base");
  repo.git({"checkout", "-q", "-b", "side"});
  const std::string side = repo.commit_files({{"c.txt", "side\n"}}, "side");
  repo.git({"checkout", "-q", "main"});
  const std::string main_tip = repo.commit_files({{"c.txt", "main\n"}}, "main");
  ASSERT_NE(repo.git_result({"merge", "-q", "side"}).status, 0);  // conflict
  repo.write("c.txt", "resolved\n");
  repo.git({"add", "c.txt"});

  const auto id = gitclient::commit(repo.str(), "Merge side");
  ASSERT_TRUE(id.ok()) << id.error().chain();
  EXPECT_EQ(parents_of(repo, "HEAD"), (std::vector<std::string>{main_tip, side}));
  EXPECT_FALSE(repo.exists(".git/MERGE_HEAD"));
  // Empty status, untracked files included, shows the index and working tree match the new commit.
  EXPECT_EQ(repo.git({"status", "--porcelain=v2", "--untracked-files=all"}), "");
  EXPECT_EQ(repo.git({"show", "HEAD:c.txt"}), "resolved\n");
}

// The message is checked before repository discovery: blank messages fail with the same text in a
// directory without a repository, while a non-blank one reaches discovery and fails with the path.
TEST(Commit, BlankMessageFailsBeforeLookingForARepository) {
  TempDir nowhere("gc-norepo");
  // Whitespace alone, carriage returns included, counts as blank.
  for (const std::string message : {"", "   ", "\n\t \r\n"}) {
    const auto id = gitclient::commit(nowhere.str(), message);
    ASSERT_FALSE(id.ok());
    EXPECT_EQ(id.error().text(), "empty commit message");
  }
  const auto id = gitclient::commit(nowhere.str(), "message");
  ASSERT_FALSE(id.ok());
  EXPECT_EQ(id.error().text(), "no git repository at or above " + nowhere.str());
}

// Each case has a name for the test suffix, a step that breaks the prepared repository, and the
// expected error text.
struct CommitFailure {
  std::string name;
  std::function<void(TestRepo&)> arrange;
  std::string text;
};

// Prints only the case name, so gtest does not dump the bytes of a struct holding a std::function.
void PrintTo(const CommitFailure& c, std::ostream* os) {
  *os << c.name;
}

class CommitFails : public ::testing::TestWithParam<CommitFailure> {};

TEST_P(CommitFails, WithItsMessageAndChangesNothing) {
  TestRepo repo;
  repo.commit_files({{"a.txt", "a\n"}}, "base");
  repo.write("a.txt", "staged\n");
  repo.git({"add", "a.txt"});
  GetParam().arrange(repo);
  // The fingerprint taken before the commit must equal the one after, so a failed commit changes
  // nothing.
  const std::string before = repo.settled_fingerprint();
  const auto id = gitclient::commit(repo.str(), "message");
  ASSERT_FALSE(id.ok());
  EXPECT_EQ(id.error().text(), GetParam().text);
  // Besides its own text, the error carries an underlying cause.
  EXPECT_NE(id.error().cause(), nullptr);  // libgit2's own reason travels along
  EXPECT_EQ(repo.state_fingerprint(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommitFails,
    ::testing::Values(CommitFailure{"no_identity",
                                    [](TestRepo& r) {
                                      r.git({"config", "--unset", "user.name"});
                                      r.git({"config", "--unset", "user.email"});
                                    },
                                    "no committer identity — set user.name and user.email"},
                      CommitFailure{"no_email",
                                    [](TestRepo& r) {
                                      // Unsetting the email alone gives the same error as
                                      // unsetting both, so either missing field is enough.
                                      r.git({"config", "--unset", "user.email"});
                                    },
                                    "no committer identity — set user.name and user.email"},
                      CommitFailure{"conflicted_index",
                                    [](TestRepo& r) {
                                      // Commits the staged a.txt on main, branches side from the
                                      // base commit with a different a.txt, and merges it;
                                      // git_result is used because the conflicting merge exits
                                      // non-zero.
                                      r.git({"commit", "-q", "-m", "staged"});
                                      r.git({"checkout", "-q", "-b", "side", "HEAD~1"});
                                      r.commit_files({{"a.txt", "side\n"}}, "side");
                                      r.git({"checkout", "-q", "main"});
                                      r.git_result({"merge", "-q", "side"});
                                    },
                                    "resolve 1 conflicted file before committing"},
                      CommitFailure{
                          "branch_ref_locked",
                          [](TestRepo& r) {
                            // An existing main.lock stops the branch ref from being updated, and
                            // the error text names the commit step that failed.
                            std::ofstream(r.path() / ".git" / "refs" / "heads" / "main.lock") << "";
                          },
                          "create commit"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
