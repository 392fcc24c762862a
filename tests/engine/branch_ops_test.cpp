// Branch operations, cross-checked with git branch / git checkout.
#include "engine/branch_ops.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "engine/snapshot.h"
#include "support/repo_fixture.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::TestRepo;
using testing_support::trim_newlines;

// With -q, a detached HEAD makes symbolic-ref print nothing rather than an error, so this returns
// "" in that case; NonBranchTargetsDetachHead relies on that.
std::string head_ref(const TestRepo& repo) {
  return trim_newlines(repo.git_result({"symbolic-ref", "-q", "HEAD"}).out);
}

std::string rev(const TestRepo& repo, const std::string& what) {
  return trim_newlines(repo.git({"rev-parse", what}));
}

// Short branch names, one per line and each newline-terminated, so a lone main reads "main\n" and
// a repository without branches reads "".
std::string branch_list(const TestRepo& repo) {
  return repo.git({"for-each-ref", "--format=%(refname:short)", "refs/heads"});
}

// Gathers everything git sees of a checkout: HEAD's ref and id, staged entries with mode and blob
// id, porcelain status including every untracked file, and both binary diffs. Two copies compare
// equal only if git would call them the same.
std::string worktree_state(const TestRepo& repo) {
  return "HEAD " + head_ref(repo) + " " + rev(repo, "HEAD") + "\nindex:\n" +
         repo.git({"ls-files", "-s", "-z"}) + "\nstatus:\n" +
         repo.git({"status", "--porcelain=v2", "-z", "--untracked-files=all"}) + "\ndiff:\n" +
         repo.git({"diff", "--binary"}) + "\ncached:\n" +
         repo.git({"diff", "--cached", "--binary"});
}

// main and other share a base; they differ in a.txt, other adds other.txt and
// removes only-main.txt; shared.txt is the same on both.
struct TwoBranches {
  std::string base, main_tip, other_tip;
};

// Leaves HEAD on main at main_tip, with a.txt holding "a main". other differs in a.txt, adds
// other.txt and lacks only-main.txt.
TwoBranches two_branches(TestRepo& repo) {
  TwoBranches ids;
  ids.base = repo.commit_files(
      {{"a.txt", "a base\n"}, {"shared.txt", "shared\n"}, {"only-main.txt", "main only\n"}},
      "base");
  repo.git({"checkout", "-q", "-b", "other"});
  repo.write("a.txt", "a other\n");
  repo.write("other.txt", "other\n");
  repo.remove("only-main.txt");
  // -A is needed to stage the removal of only-main.txt along with the edit and the new file.
  repo.git({"add", "-A"});
  repo.git({"commit", "-q", "-m", "other"});
  ids.other_tip = repo.head();
  repo.git({"checkout", "-q", "main"});
  ids.main_tip = repo.commit_files({{"a.txt", "a main\n"}}, "main");
  return ids;
}

TEST(CreateBranch, WithCheckoutMovesHeadToTheNewBranchAndKeepsWork) {
  TestRepo repo;
  const TwoBranches ids = two_branches(repo);
  // This unstaged edit must survive checking out a new branch created at the same commit.
  repo.write("shared.txt", "work in progress\n");
  // The name contains a slash and a non-ASCII letter, so both must pass through unchanged into the
  // ref and the snapshot label.
  const std::string name = "feature/fünf";
  ASSERT_TRUE(gitclient::create_branch(repo.str(), name, std::nullopt, true).ok());
  EXPECT_EQ(head_ref(repo), "refs/heads/" + name);
  EXPECT_EQ(rev(repo, "refs/heads/" + name), ids.main_tip);
  EXPECT_EQ(repo.read("shared.txt"), "work in progress\n");

  const auto loaded = gitclient::load_snapshot(repo.str());
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->snapshot.head_label, name);
  bool current_found = false;
  for (const auto& b : loaded->snapshot.branches)
    if (b.name == name) current_found = b.is_current;
  EXPECT_TRUE(current_found);
}

TEST(CreateBranch, AtStartPointsWithoutCheckout) {
  TestRepo repo;
  const TwoBranches ids = two_branches(repo);
  // The tag is annotated, so its own object id is not the commit's; the branch created from v1
  // must point at base, the commit it tags.
  repo.git({"tag", "-a", "-m", "annotated", "v1", ids.base});
  const std::pair<std::string, std::string> cases[] = {{"HEAD~1", ids.base},
                                                       {"v1", ids.base},
                                                       {ids.other_tip, ids.other_tip},
                                                       {"other", ids.other_tip}};
  int n = 0;
  for (const auto& [start, expected] : cases) {
    SCOPED_TRACE(start);
    // Each case needs a fresh name, because creating an existing branch fails.
    const std::string name = "from-" + std::to_string(n++);
    ASSERT_TRUE(gitclient::create_branch(repo.str(), name, start, false).ok());
    EXPECT_EQ(rev(repo, "refs/heads/" + name), expected);
    // When checkout is false, HEAD must stay on main.
    EXPECT_EQ(head_ref(repo), "refs/heads/main");
  }
}

// name only labels the test case. text is the whole of error().text(), which holds just the
// engine's wording without git's cause.
struct CreateFailure {
  std::string name;
  std::string branch;
  std::optional<std::string> start;
  std::string text;
};

// gtest prints the parameter by its case name in failure messages instead of dumping its bytes.
void PrintTo(const CreateFailure& c, std::ostream* os) {
  *os << c.name;
}

class CreateBranchFails : public ::testing::TestWithParam<CreateFailure> {};

TEST_P(CreateBranchFails, WithItsMessageAndChangesNothing) {
  TestRepo repo;
  two_branches(repo);
  // The state is recorded after the setup, so any change made by the failed create shows up as a
  // difference.
  const std::string before = repo.settled_fingerprint();
  const auto result =
      gitclient::create_branch(repo.str(), GetParam().branch, GetParam().start, true);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().text(), GetParam().text);
  EXPECT_EQ(repo.state_fingerprint(), before);
}

// The cases cover a name that exists, a name git's ref rules reject because of "..", a name that
// is only whitespace, and a start point that resolves to nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, CreateBranchFails,
    ::testing::Values(
        CreateFailure{"existing_name", "other", std::nullopt, "create branch other"},
        CreateFailure{"invalid_name", "bad..name", std::nullopt, "create branch bad..name"},
        CreateFailure{"blank_name", " \t", std::nullopt, "empty branch name"},
        CreateFailure{"bad_start_point", "x", "no-such-rev", "bad start point no-such-rev"}),
    [](const auto& info) { return info.param.name; });

// The failure says why, in git's words.
TEST(CreateBranch, ExistingNameIsRefusedLikeGit) {
  TestRepo repo;
  two_branches(repo);
  const auto result = gitclient::create_branch(repo.str(), "other", std::nullopt, true);
  ASSERT_FALSE(result.ok());
  // reason() is text() followed by git's own cause after a colon; git branch, run on the same
  // repository, must give the same cause.
  EXPECT_EQ(result.error().reason(), "create branch other: a branch named 'other' already exists");
  const auto git = repo.git_result({"branch", "other"});
  EXPECT_NE(git.status, 0);
  EXPECT_NE(git.err.find("a branch named 'other' already exists"), std::string::npos) << git.err;
}

TEST(CreateBranch, WithoutCommitsThereIsNoHeadToBranchFrom) {
  TestRepo repo;
  // A fresh repository has no commit, so a branch without a start point has nothing to point at.
  const auto result = gitclient::create_branch(repo.str(), "x", std::nullopt, true);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().text(), "no HEAD to branch from");
  EXPECT_EQ(branch_list(repo), "");
}

TEST(CreateBranch, BlankNameIsRefusedBeforeLookingForARepository) {
  TempDir nowhere("gc-norepo");
  // The directory holds no repository, yet the blank name is the reported error, so the name is
  // checked before any repository lookup (compare MissingRepository's message).
  const auto result = gitclient::create_branch(nowhere.str(), "  ", std::nullopt, true);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().text(), "empty branch name");
}

// Switching as git does: the engine in one copy, `git checkout` in the other.
struct Switch {
  std::string name;
  std::function<void(TestRepo&)> local_changes;
};

void PrintTo(const Switch& c, std::ostream* os) {
  *os << c.name;
}

class CheckoutVsGit : public ::testing::TestWithParam<Switch> {};

TEST_P(CheckoutVsGit, SwitchesLikeGitCheckout) {
  TestRepo ours;
  two_branches(ours);
  // Local changes are made before the copy, so both sides start with identical files, index and
  // HEAD.
  GetParam().local_changes(ours);
  // A same-size edit in the second of the last index write is racily clean:
  // git trusts the index entry once the index is rewritten in a later
  // second, libgit2 does not. Keep that coincidence out of the comparison.
  ours.date_back_working_files();
  TestRepo theirs(false);
  // theirs gets a recursive copy of ours, .git included, with symlinks kept as links.
  fs::copy(ours.path(), theirs.path(),
           fs::copy_options::recursive | fs::copy_options::copy_symlinks);

  const auto result = gitclient::checkout_branch(ours.str(), "other");
  ASSERT_TRUE(result.ok()) << result.error().chain();
  theirs.git({"checkout", "-q", "other"});
  EXPECT_EQ(head_ref(ours), "refs/heads/other");
  // HEAD, index, status and diffs must all match what git checkout produced in the copy.
  EXPECT_EQ(worktree_state(ours), worktree_state(theirs));
  for (const char* file : {"a.txt", "other.txt", "shared.txt"})
    EXPECT_EQ(ours.read(file), theirs.read(file)) << file;
  EXPECT_FALSE(ours.exists("only-main.txt"));
}

// Each change here leaves the switch nothing to overwrite. shared.txt is equal on both branches,
// new.txt and notes.txt are on neither, and the staged a.txt already equals other's content.
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckoutVsGit,
    ::testing::Values(Switch{"clean", [](TestRepo&) {}},
                      Switch{"edit_of_file_equal_on_both_branches_is_carried",
                             [](TestRepo& r) { r.write("shared.txt", "edited\n"); }},
                      Switch{"staged_edit_of_file_equal_on_both_branches_is_carried",
                             [](TestRepo& r) {
                               r.write("shared.txt", "staged\n");
                               r.git({"add", "shared.txt"});
                             }},
                      Switch{"staged_new_file_is_carried",
                             [](TestRepo& r) {
                               r.write("new.txt", "new\n");
                               r.git({"add", "new.txt"});
                             }},
                      Switch{"untracked_file_stays",
                             [](TestRepo& r) { r.write("notes.txt", "mine\n"); }},
                      Switch{"staged_content_equal_to_target_is_fine",
                             [](TestRepo& r) {
                               r.write("a.txt", "a other\n");
                               r.git({"add", "a.txt"});
                             }}),
    [](const auto& info) { return info.param.name; });

class CheckoutBlocked : public ::testing::TestWithParam<Switch> {};

// Local changes the switch would overwrite: git refuses, and so does the
// engine, leaving files, index and HEAD as they were.
TEST_P(CheckoutBlocked, FailsLikeGitAndChangesNothing) {
  TestRepo ours;
  two_branches(ours);
  GetParam().local_changes(ours);
  TestRepo theirs(false);
  fs::copy(ours.path(), theirs.path(),
           fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  // The state is taken after the copy, so it reflects the local changes that the refused checkout
  // must keep.
  const std::string before = ours.settled_fingerprint();

  const auto result = gitclient::checkout_branch(ours.str(), "other");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().text(), "checkout other");
  EXPECT_EQ(ours.state_fingerprint(), before);
  // git must also refuse in its copy, so the engine's refusal matches git's and is not stricter.
  EXPECT_NE(theirs.git_result({"checkout", "-q", "other"}).status, 0) << "git switched";
}

// Every case touches something the switch to other would overwrite. a.txt differs between the
// branches, other adds other.txt and deletes only-main.txt, and an index.lock keeps the index from
// being written.
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckoutBlocked,
    ::testing::Values(
        Switch{"unstaged_edit", [](TestRepo& r) { r.write("a.txt", "local\n"); }},
        Switch{"staged_edit",
               [](TestRepo& r) {
                 r.write("a.txt", "staged\n");
                 r.git({"add", "a.txt"});
               }},
        Switch{"staged_edit_with_working_tree_back_at_head",
               [](TestRepo& r) {
                 r.write("a.txt", "staged\n");
                 r.git({"add", "a.txt"});
                 // The working file is back at HEAD's content, but the index still holds the
                 // staged change, so the switch must still be refused.
                 r.write("a.txt", "a main\n");
               }},
        Switch{"staged_deletion_of_changed_file",
               [](TestRepo& r) {
                 // The deletion is staged while the file stays on disk, and a.txt changes between
                 // the branches.
                 r.git({"rm", "-q", "--cached", "a.txt"});
               }},
        Switch{"untracked_file_in_the_way", [](TestRepo& r) { r.write("other.txt", "mine\n"); }},
        Switch{"edit_of_file_the_target_deletes",
               [](TestRepo& r) { r.write("only-main.txt", "edited\n"); }},
        Switch{"index_locked",
               [](TestRepo& r) { std::ofstream(r.path() / ".git" / "index.lock") << ""; }}),
    [](const auto& info) { return info.param.name; });

// The failure names what is in the way, like git's refusal.
TEST(CheckoutBranch, RefusalNamesTheFilesInTheWay) {
  const std::pair<Switch, std::string> cases[] = {
      {Switch{"unstaged_edit", [](TestRepo& r) { r.write("a.txt", "local\n"); }},
       "checkout other: your local changes to a.txt would be overwritten"},
      {Switch{"untracked_file_in_the_way", [](TestRepo& r) { r.write("other.txt", "mine\n"); }},
       "checkout other: the untracked working tree files other.txt would be overwritten"},
  };
  for (const auto& [change, reason] : cases) {
    SCOPED_TRACE(change.name);
    TestRepo repo;
    two_branches(repo);
    change.local_changes(repo);
    const auto result = gitclient::checkout_branch(repo.str(), "other");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().reason(), reason);
    const auto git = repo.git_result({"checkout", "other"});
    EXPECT_NE(git.status, 0);
    // git's messages are worded differently from the engine's (for example "Your local changes"),
    // so the phrase checked depends on the case.
    EXPECT_NE(git.err.find(change.name == "unstaged_edit" ? "Your local changes"
                                                          : "untracked working tree files"),
              std::string::npos)
        << git.err;
  }
}

TEST(CheckoutBranch, NonBranchTargetsDetachHead) {
  TestRepo repo;
  const TwoBranches ids = two_branches(repo);
  // A remote-tracking ref that is not a local branch, so checking it out must detach.
  repo.git({"update-ref", "refs/remotes/origin/main", ids.other_tip});
  repo.git({"tag", "-a", "-m", "annotated", "v1", ids.base});
  const std::pair<std::string, std::string> cases[] = {
      {"origin/main", ids.other_tip}, {ids.base, ids.base}, {"v1", ids.base}, {"main~1", ids.base}};
  for (const auto& [name, expected] : cases) {
    SCOPED_TRACE(name);
    // Each case starts again from main, so every checkout leaves a branch.
    repo.git({"checkout", "-q", "main"});
    ASSERT_TRUE(gitclient::checkout_branch(repo.str(), name).ok());
    EXPECT_EQ(head_ref(repo), "");
    EXPECT_EQ(repo.head(), expected);
    EXPECT_EQ(repo.git({"status", "--porcelain=v2", "--untracked-files=all"}), "");
    const auto loaded = gitclient::load_snapshot(repo.str());
    ASSERT_TRUE(loaded.has_value());
    // A detached HEAD is labelled with the first 7 characters of its commit id.
    EXPECT_EQ(loaded->snapshot.head_label, "detached @ " + expected.substr(0, 7));
  }
}

TEST(CheckoutBranch, LocalBranchWinsOverTagOfTheSameName) {
  TestRepo repo;
  const TwoBranches ids = two_branches(repo);
  // A lightweight tag that shares the branch's name but points at base; checking out "other" must
  // pick refs/heads/other at other_tip.
  repo.git({"tag", "other", ids.base});
  ASSERT_TRUE(gitclient::checkout_branch(repo.str(), "other").ok());
  EXPECT_EQ(head_ref(repo), "refs/heads/other");
  EXPECT_EQ(repo.head(), ids.other_tip);
}

TEST(CheckoutBranch, UnknownNameFails) {
  TestRepo repo;
  two_branches(repo);
  const std::string before = repo.settled_fingerprint();
  const auto result = gitclient::checkout_branch(repo.str(), "nope");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().text(), "no such branch nope");
  EXPECT_EQ(repo.state_fingerprint(), before);
}

// A branch whose tip HEAD or its upstream reaches is deleted as `git branch
// -d` deletes it; one that neither reaches is refused like git refuses it,
// and force_delete_branch deletes it as `git branch -D` does.
TEST(DeleteBranch, MergedOnlyUnlessForcedLikeGit) {
  struct Case {
    const char* name;
    std::function<void(TestRepo&, const TwoBranches&)> setup;
    bool merged;
  };
  const Case cases[] = {
      {"tip_not_reachable", [](TestRepo&, const TwoBranches&) {}, false},
      {"tip_reachable_from_head",
       [](TestRepo& r, const TwoBranches& ids) {
         // Moving other back to base makes its tip an ancestor of HEAD on main.
         r.git({"branch", "-f", "other", ids.base});
       },
       true},
      {"tip_reachable_from_upstream_only",
       [](TestRepo& r, const TwoBranches& ids) {
         // This setup gives other an upstream, origin/other, at other's own tip. HEAD does not
         // reach that tip, but the upstream does, so git branch -d accepts the delete.
         r.git({"update-ref", "refs/remotes/origin/other", ids.other_tip});
         r.git({"config", "remote.origin.url", "https://example.com/r.git"});
         r.git({"config", "remote.origin.fetch", "+refs/heads/*:refs/remotes/origin/*"});
         r.git({"config", "branch.other.remote", "origin"});
         r.git({"config", "branch.other.merge", "refs/heads/other"});
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestRepo ours;
    const TwoBranches ids = two_branches(ours);
    c.setup(ours, ids);
    TestRepo theirs(false);
    fs::copy(ours.path(), theirs.path(),
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    // The tip is read before deletion because both delete calls return the id the branch pointed
    // at.
    const std::string tip = rev(ours, "refs/heads/other");

    const auto deleted = gitclient::delete_branch(ours.str(), "other");
    const auto git = theirs.git_result({"branch", "-d", "other"});
    // The engine and git branch -d must agree on whether the branch was merged.
    EXPECT_EQ(deleted.ok(), c.merged);
    EXPECT_EQ(git.status == 0, c.merged) << git.err;
    EXPECT_EQ(branch_list(ours), branch_list(theirs));
    if (c.merged) {
      ASSERT_TRUE(deleted.ok());
      EXPECT_EQ(*deleted, tip);
      continue;
    }
    ASSERT_FALSE(deleted.ok());
    EXPECT_EQ(deleted.error().reason(),
              "delete branch other: the branch 'other' is not fully merged");
    EXPECT_NE(git.err.find("branch 'other' is not fully merged"), std::string::npos) << git.err;

    // Forcing deletes what the plain delete refused, and git branch -D does the same in the copy.
    const auto forced = gitclient::force_delete_branch(ours.str(), "other");
    ASSERT_TRUE(forced.ok()) << forced.error().chain();
    EXPECT_EQ(*forced, tip);
    theirs.git({"branch", "-D", "other"});
    EXPECT_EQ(branch_list(ours), "main\n");
    EXPECT_EQ(branch_list(ours), branch_list(theirs));
  }
}

TEST(DeleteBranch, AllowedForTheBranchADetachedHeadWasOn) {
  TestRepo repo;
  const TwoBranches ids = two_branches(repo);
  // HEAD is detached at main's commit, so main is no longer checked out and may be deleted; HEAD's
  // commit stays as it was.
  repo.git({"checkout", "-q", "--detach", "main"});
  ASSERT_TRUE(gitclient::delete_branch(repo.str(), "main").ok());
  EXPECT_EQ(branch_list(repo), "other\n");
  EXPECT_EQ(repo.head(), ids.main_tip);
}

TEST(DeleteBranch, RefusalsChangeNothing) {
  TestRepo repo;
  const TwoBranches ids = two_branches(repo);
  repo.git({"update-ref", "refs/remotes/origin/main", ids.other_tip});
  // The first case names the checked-out branch, the second a remote-tracking name that is not a
  // local branch, and the third a name that is nowhere.
  const std::pair<std::string, std::string> cases[] = {
      {"main", "cannot delete the checked-out branch main"},
      {"origin/main", "no such local branch origin/main"},
      {"nope", "no such local branch nope"}};
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    const std::string before = repo.settled_fingerprint();
    // A forced delete must refuse these cases with the same text as a plain one and change
    // nothing.
    for (const bool force : {false, true}) {
      const auto result = force ? gitclient::force_delete_branch(repo.str(), name)
                                : gitclient::delete_branch(repo.str(), name);
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error().text(), text);
      EXPECT_EQ(repo.state_fingerprint(), before);
    }
  }
}

TEST(BranchOps, MissingRepository) {
  TempDir nowhere("gc-norepo");
  const std::string text = "no git repository at or above " + nowhere.str();
  // delete_branch and force_delete_branch return a result carrying the tip id, so their errors are
  // wrapped as Status to share the loop. All four operations must give the same missing-repository
  // text.
  for (const gitclient::Status& result :
       {gitclient::create_branch(nowhere.str(), "x", std::nullopt, true),
        gitclient::checkout_branch(nowhere.str(), "x"),
        gitclient::Status(gitclient::delete_branch(nowhere.str(), "x").error()),
        gitclient::Status(gitclient::force_delete_branch(nowhere.str(), "x").error())}) {
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().text(), text);
  }
}

}  // namespace
