// Resolving conflicts and aborting merges, cross-checked with git on twin
// repositories left in the same state by the same `git merge`.
#include "engine/conflict_ops.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/branch_ops.h"
#include "engine/commit_ops.h"
#include "engine/index_ops.h"
#include "engine/snapshot.h"
#include "engine/stash_ops.h"
#include "support/repo_fixture.h"

namespace gitclient {
namespace {

using testing_support::run;
using testing_support::TestRepo;
using testing_support::trim_newlines;

// Leaves `repo` in a merge of branch "side" into main that conflicts on
// f.txt as `kind` says; other.txt merges cleanly (changed on side only).
void make_conflict(TestRepo& repo, ConflictKind kind) {
  // BothAdded needs f.txt absent from base so each side adds it; every other kind starts with
  // f.txt in base.
  const bool in_base = kind != ConflictKind::BothAdded;
  std::vector<std::pair<std::string, std::string>> base{{"other.txt", "o\n"}};
  if (in_base) base.emplace_back("f.txt", "base\n");
  repo.commit_files(base, "base");
  repo.git({"checkout", "-q", "-b", "side"});
  // side always changes other.txt, which main leaves alone, so only f.txt conflicts; for
  // DeletedByThem side also deletes f.txt.
  if (kind == ConflictKind::DeletedByThem) {
    repo.git({"rm", "-q", "f.txt"});
    repo.commit_files({{"other.txt", "o side\n"}}, "side");
  } else {
    repo.commit_files({{"f.txt", "side\n"}, {"other.txt", "o side\n"}}, "side");
  }
  repo.git({"checkout", "-q", "main"});
  // main deletes f.txt for DeletedByUs and otherwise writes its own content, differing from
  // side's.
  if (kind == ConflictKind::DeletedByUs) {
    repo.git({"rm", "-q", "f.txt"});
    repo.git({"commit", "-q", "-m", "main"});
  } else {
    repo.commit_files({{"f.txt", "main\n"}}, "main");
  }
  // A fatal assertion here only leaves this helper; the calling test goes on, and its later
  // comparisons fail instead.
  ASSERT_NE(repo.git_result({"merge", "-q", "side"}).status, 0);
}

// What a user of either repository sees: status, index and the file.
std::string observed(const TestRepo& repo) {
  // The separator lines keep status, the stage entries from ls-files -s and the content of f.txt
  // apart, so the two repositories compare section by section.
  std::string out = repo.git({"status", "--porcelain=v2", "--untracked-files=all"});
  out += "--\n" + repo.git({"ls-files", "-s"});
  out += "--\n" + (repo.exists("f.txt") ? repo.read("f.txt") : std::string("(no f.txt)\n"));
  return out;
}

// Everything an operation that is refused must leave as it was.
std::string fingerprint(const TestRepo& repo) {
  // Adds HEAD, all refs, unstaged changes, the stash list and whether a merge is in progress to
  // what observed shows.
  std::string out = observed(repo);
  out += "--\n" + repo.git({"rev-parse", "HEAD"}) + repo.git({"for-each-ref"});
  out += repo.git({"diff"}) + repo.git({"stash", "list"});
  out += repo.exists(".git/MERGE_HEAD") ? "merging\n" : "not merging\n";
  return out;
}

// Uses EXPECT rather than ASSERT so a failed load is reported and an empty list returned.
std::vector<ConflictEntry> conflicts_of(const TestRepo& repo) {
  auto loaded = load_snapshot(repo.str());
  EXPECT_TRUE(loaded.has_value());
  return loaded ? loaded->snapshot.conflicts : std::vector<ConflictEntry>{};
}

// ours selects take_ours over take_theirs; kind is the conflict make_conflict creates.
struct SideCase {
  const char* name;
  ConflictKind kind;
  bool ours;
};

class TakeSide : public ::testing::TestWithParam<SideCase> {};

// Two repositories are brought to the same conflict by the same steps; one is resolved by the code
// under test, the other by git, and the results must match.
TEST_P(TakeSide, MatchesCheckoutOfThatSideAndAddOrRm) {
  const SideCase& c = GetParam();
  TestRepo mine, twin;
  make_conflict(mine, c.kind);
  make_conflict(twin, c.kind);
  // Both must start identical, or the final comparison would prove nothing.
  ASSERT_EQ(observed(mine), observed(twin));
  ASSERT_EQ(conflicts_of(mine).size(), 1u);
  EXPECT_EQ(conflicts_of(mine)[0].kind, c.kind);

  const Status result = c.ours ? take_ours(mine.str(), "f.txt") : take_theirs(mine.str(), "f.txt");
  ASSERT_TRUE(result.ok()) << result.error().chain();

  // The side is missing where that side deleted the file: git rm then.
  const bool deleted_on_side = (c.ours && c.kind == ConflictKind::DeletedByUs) ||
                               (!c.ours && c.kind == ConflictKind::DeletedByThem);
  // When the chosen side deleted f.txt, there is no version to check out, so git rm is the
  // equivalent.
  if (deleted_on_side) {
    twin.git({"rm", "-q", "f.txt"});
  } else {
    twin.git({"checkout", c.ours ? "--ours" : "--theirs", "f.txt"});
    twin.git({"add", "f.txt"});
  }
  EXPECT_EQ(observed(mine), observed(twin));
  EXPECT_TRUE(conflicts_of(mine).empty());
}

// Four conflict kinds, each resolved both ways, give eight cases.
INSTANTIATE_TEST_SUITE_P(
    Conflicts, TakeSide,
    ::testing::Values(SideCase{"both_modified_ours", ConflictKind::BothModified, true},
                      SideCase{"both_modified_theirs", ConflictKind::BothModified, false},
                      SideCase{"both_added_ours", ConflictKind::BothAdded, true},
                      SideCase{"both_added_theirs", ConflictKind::BothAdded, false},
                      SideCase{"deleted_by_us_ours", ConflictKind::DeletedByUs, true},
                      SideCase{"deleted_by_us_theirs", ConflictKind::DeletedByUs, false},
                      SideCase{"deleted_by_them_ours", ConflictKind::DeletedByThem, true},
                      SideCase{"deleted_by_them_theirs", ConflictKind::DeletedByThem, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Every combination of stages, set with git update-index, against the
// kind git's own status gives it.
TEST(ConflictKinds, EveryStageCombinationAgreesWithGitStatus) {
  struct Case {
    std::vector<int> stages;
    ConflictKind kind;
    const char* git_code;
  };
  // Stage 1 is base, 2 ours and 3 theirs; for example {1, 3} has base and theirs but no ours,
  // which git shows as DU, deleted by us.
  const std::vector<Case> cases{
      {{1, 2, 3}, ConflictKind::BothModified, "UU"}, {{2, 3}, ConflictKind::BothAdded, "AA"},
      {{1, 3}, ConflictKind::DeletedByUs, "DU"},     {{1, 2}, ConflictKind::DeletedByThem, "UD"},
      {{2}, ConflictKind::AddedByUs, "AU"},          {{3}, ConflictKind::AddedByThem, "UA"},
      {{1}, ConflictKind::BothDeleted, "DD"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.git_code);
    TestRepo repo;
    repo.commit_files({{"keep.txt", "k\n"}}, "base");
    // Stores "x\n" as a blob once; every stage entry below points at it.
    const std::string blob =
        trim_newlines(run({"git", "hash-object", "-w", "--stdin"}, repo.path(), "x\n").out);
    std::string info;
    // Each line has the form mode, blob id, stage, a tab, then the path.
    for (const int stage : c.stages)
      info += "100644 " + blob + " " + std::to_string(stage) + "\tf.txt\n";
    // Writes the stage entries straight into the index without any merge, so each combination can
    // be produced.
    ASSERT_EQ(run({"git", "update-index", "--index-info"}, repo.path(), info).status, 0);
    const std::string status = repo.git({"status", "--porcelain=v2"});
    // Porcelain v2 starts unmerged entries with "u", a space and the two-letter code, so five
    // characters are enough to check.
    ASSERT_EQ(status.substr(0, 5), std::string("u ") + c.git_code + " ") << status;
    const auto conflicts = conflicts_of(repo);
    ASSERT_EQ(conflicts.size(), 1u);
    EXPECT_EQ(conflicts[0].path, "f.txt");
    EXPECT_EQ(conflicts[0].kind, c.kind);
  }
}

TEST(MarkResolved, RefusedWhileMarkersRemainThenStagesTheFileAsGitAddDoes) {
  TestRepo mine, twin;
  make_conflict(mine, ConflictKind::BothModified);
  make_conflict(twin, ConflictKind::BothModified);
  // Taken before the refusal so the test can show the refused call changed nothing.
  const std::string before = fingerprint(mine);
  const Status refused = mark_resolved(mine.str(), "f.txt");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(), "f.txt still contains conflict markers");
  EXPECT_EQ(fingerprint(mine), before);

  // Each marker alone is enough; text that merely resembles one is not.
  for (const char* text : {"<<<<<<< HEAD\nx\n", "a\n=======\nb\n", "a\n>>>>>>> side\r\n"}) {
    mine.write("f.txt", text);
    EXPECT_FALSE(mark_resolved(mine.str(), "f.txt").ok()) << text;
  }
  // No space after the opening marker, a trailing space, leading spaces and eight equals signs:
  // none counts as a marker.
  for (const char* text : {"<<<<<<<HEAD\n", "======= \n", "  >>>>>>> x\n", "========\n"}) {
    EXPECT_FALSE(has_conflict_markers(text)) << text;
  }

  mine.write("f.txt", "main and side\n");
  twin.write("f.txt", "main and side\n");
  const Status ok = mark_resolved(mine.str(), "f.txt");
  ASSERT_TRUE(ok.ok()) << ok.error().chain();
  // git add is the twin's equivalent of marking the file resolved.
  twin.git({"add", "f.txt"});
  EXPECT_EQ(observed(mine), observed(twin));

  // A path that is not conflicted is refused.
  EXPECT_FALSE(mark_resolved(mine.str(), "f.txt").ok());
  EXPECT_FALSE(take_ours(mine.str(), "other.txt").ok());
}

TEST(MarkResolved, AMissingFileIsResolvedAsDeleted) {
  TestRepo mine, twin;
  make_conflict(mine, ConflictKind::DeletedByThem);
  make_conflict(twin, ConflictKind::DeletedByThem);
  // Removing the file in both repositories makes git rm the equivalent on the twin.
  mine.remove("f.txt");
  twin.remove("f.txt");
  const Status ok = mark_resolved(mine.str(), "f.txt");
  ASSERT_TRUE(ok.ok()) << ok.error().chain();
  twin.git({"rm", "-q", "f.txt"});
  EXPECT_EQ(observed(mine), observed(twin));
}

// Each operation that must wait for the conflicts refuses with the count
// and changes nothing; git refuses them too.
TEST(Conflicts, CommitStageAllStashAndCheckoutWaitForTheResolution) {
  TestRepo repo;
  make_conflict(repo, ConflictKind::BothModified);
  // elsewhere points at the base commit and gives checkout a target.
  repo.git({"branch", "elsewhere", "HEAD~1"});
  const std::string before = fingerprint(repo);

  // Each refusal names the number of conflicted files, here one.
  const auto committed = commit(repo.str(), "merge");
  ASSERT_FALSE(committed.ok());
  EXPECT_EQ(committed.error().text(), "resolve 1 conflicted file before committing");
  const Status staged = stage_all(repo.str());
  ASSERT_FALSE(staged.ok());
  EXPECT_EQ(staged.error().text(), "resolve 1 conflicted file before staging all changes");
  const auto stashed = save_stash(repo.str(), "wip");
  ASSERT_FALSE(stashed.ok());
  EXPECT_EQ(stashed.error().text(), "resolve 1 conflicted file before stashing");
  const Status switched = checkout_branch(repo.str(), "elsewhere");
  ASSERT_FALSE(switched.ok());
  EXPECT_EQ(switched.error().text(), "resolve 1 conflicted file before checking out");
  EXPECT_EQ(fingerprint(repo), before);

  // git refuses the same commit, stash and checkout, and leaves the same fingerprint.
  EXPECT_NE(repo.git_result({"commit", "-q", "-m", "merge"}).status, 0);
  EXPECT_NE(repo.git_result({"stash", "push", "-q"}).status, 0);
  EXPECT_NE(repo.git_result({"checkout", "-q", "elsewhere"}).status, 0);
  EXPECT_EQ(fingerprint(repo), before);
}

TEST(Conflicts, ResolvedMergeCommitsWithBothParents) {
  TestRepo repo;
  make_conflict(repo, ConflictKind::BothModified);
  const std::string main_tip = repo.head();
  const std::string side = trim_newlines(repo.git({"rev-parse", "side"}));
  ASSERT_TRUE(take_theirs(repo.str(), "f.txt").ok());
  const auto id = commit(repo.str(), "Merge side");
  ASSERT_TRUE(id.ok()) << id.error().chain();
  // rev-list prints the new commit, then main's old tip and side as its two parents.
  EXPECT_EQ(trim_newlines(repo.git({"rev-list", "--parents", "-n", "1", "HEAD"})),
            repo.head() + " " + main_tip + " " + side);
  EXPECT_FALSE(repo.exists(".git/MERGE_HEAD"));
  EXPECT_EQ(repo.git({"show", "HEAD:f.txt"}), "side\n");
}

// The state after an abort, working files included.
std::string after_abort(const TestRepo& repo) {
  // Beyond observed, reads the working files an abort must keep or restore, and whether a merge or
  // cherry-pick is still in progress.
  std::string out = observed(repo);
  out += "--\n" + repo.read("other.txt");
  out += "--\n" + (repo.exists("notes.txt") ? repo.read("notes.txt") : std::string("-"));
  out += "--\n" + (repo.exists("keep.txt") ? repo.read("keep.txt") : std::string("-"));
  out += repo.exists(".git/MERGE_HEAD") ? "merging\n" : "not merging\n";
  out += repo.exists(".git/CHERRY_PICK_HEAD") ? "picking\n" : "not picking\n";
  return out;
}

TEST(AbortMerge, MatchesGitMergeAbortAndKeepsUnrelatedLocalChanges) {
  for (const ConflictKind kind : {ConflictKind::BothModified, ConflictKind::BothAdded,
                                  ConflictKind::DeletedByUs, ConflictKind::DeletedByThem}) {
    SCOPED_TRACE(static_cast<int>(kind));
    TestRepo mine, twin;
    for (TestRepo* r : {&mine, &twin}) {
      // keep.txt is committed first, so make_conflict's base commit builds on it and keep.txt is
      // tracked but untouched by the merge.
      r->commit_files({{"keep.txt", "k\n"}}, "keep");
      make_conflict(*r, kind);
      // Local changes the merge did not touch: one edit, one untracked file.
      r->write("keep.txt", "k edited\n");
      r->write("notes.txt", "mine\n");
    }
    ASSERT_EQ(after_abort(mine), after_abort(twin));
    const Status ok = abort_merge(mine.str());
    ASSERT_TRUE(ok.ok()) << ok.error().chain();
    // The twin is aborted with git merge --abort, and the results must match.
    twin.git({"merge", "--abort"});
    EXPECT_EQ(after_abort(mine), after_abort(twin));
    // After the abort the snapshot reports no operation in progress.
    EXPECT_EQ(load_snapshot(mine.str())->snapshot.in_progress.kind, OperationKind::None);
  }
}

TEST(AbortMerge, RefusedLikeGitWhereItWouldLoseAnEditOfAMergedFile) {
  TestRepo mine, twin;
  for (TestRepo* r : {&mine, &twin}) {
    make_conflict(*r, ConflictKind::BothModified);
    // other.txt was merged cleanly and staged; editing it again is work the
    // abort cannot keep.
    r->write("other.txt", "edited after the merge\n");
  }
  const std::string before = fingerprint(mine);
  const Status refused = abort_merge(mine.str());
  ASSERT_FALSE(refused.ok());
  // The refusal names the file whose edit would be lost.
  EXPECT_NE(refused.error().text().find("other.txt"), std::string::npos) << refused.error().text();
  EXPECT_EQ(fingerprint(mine), before);
  EXPECT_TRUE(mine.exists(".git/MERGE_HEAD"));
  // git merge --abort refuses in the same state.
  EXPECT_NE(twin.git_result({"merge", "--abort"}).status, 0);
}

TEST(AbortMerge, EndsACherryPickAsGitDoesAndNeedsSomethingToAbort) {
  TestRepo mine, twin;
  for (TestRepo* r : {&mine, &twin}) {
    r->commit_files({{"f.txt", "base\n"}}, "base");
    r->git({"checkout", "-q", "-b", "side"});
    r->commit_files({{"f.txt", "side\n"}}, "side");
    r->git({"checkout", "-q", "main"});
    r->commit_files({{"f.txt", "main\n"}, {"other.txt", "o\n"}}, "main");
    // Picking side onto main conflicts on f.txt.
    ASSERT_NE(r->git_result({"cherry-pick", "side"}).status, 0);
  }
  const auto loaded = load_snapshot(mine.str());
  ASSERT_TRUE(loaded.has_value());
  // The snapshot names the cherry-pick and the seven-character id of the picked commit.
  EXPECT_EQ(loaded->snapshot.in_progress.kind, OperationKind::CherryPick);
  EXPECT_EQ(loaded->snapshot.in_progress.subject,
            trim_newlines(mine.git({"rev-parse", "--short=7", "side"})));
  // abort_merge ends a cherry-pick too, matched against git cherry-pick --abort.
  const Status ok = abort_merge(mine.str());
  ASSERT_TRUE(ok.ok()) << ok.error().chain();
  twin.git({"cherry-pick", "--abort"});
  EXPECT_EQ(after_abort(mine), after_abort(twin));

  // With nothing in progress, a second abort is refused.
  const Status nothing = abort_merge(mine.str());
  ASSERT_FALSE(nothing.ok());
  EXPECT_EQ(nothing.error().text(), "there is no merge, cherry-pick or revert to abort");
}

TEST(Conflicts, CommitConcludingACherryPickEndsItAsGitCommitDoes) {
  TestRepo mine, twin;
  for (TestRepo* r : {&mine, &twin}) {
    r->commit_files({{"f.txt", "base\n"}}, "base");
    r->git({"checkout", "-q", "-b", "side"});
    r->commit_files({{"f.txt", "side\n"}}, "side");
    r->git({"checkout", "-q", "main"});
    r->commit_files({{"f.txt", "main\n"}}, "main");
    ASSERT_NE(r->git_result({"cherry-pick", "side"}).status, 0);
  }
  ASSERT_TRUE(take_theirs(mine.str(), "f.txt").ok());
  const auto id = commit(mine.str(), "picked");
  ASSERT_TRUE(id.ok()) << id.error().chain();
  // The twin resolves and commits with git.
  twin.git({"checkout", "--theirs", "f.txt"});
  twin.git({"add", "f.txt"});
  twin.git({"commit", "-q", "-m", "picked"});
  EXPECT_EQ(after_abort(mine), after_abort(twin));
  // The commit removed the cherry-pick state files, so the snapshot shows nothing in progress.
  EXPECT_FALSE(mine.exists(".git/CHERRY_PICK_HEAD"));
  EXPECT_FALSE(mine.exists(".git/MERGE_MSG"));
  EXPECT_EQ(load_snapshot(mine.str())->snapshot.in_progress.kind, OperationKind::None);
  EXPECT_EQ(trim_newlines(mine.git({"rev-list", "--count", "--parents", "-n", "1", "HEAD"})), "1");
}

TEST(AbortMerge, ASequenceThatAlreadyMadeCommitsIsLeftToGit) {
  TestRepo repo;
  repo.commit_files({{"f.txt", "base\n"}, {"g.txt", "g\n"}}, "base");
  repo.git({"checkout", "-q", "-b", "side"});
  const std::string first = repo.commit_files({{"g.txt", "g side\n"}}, "clean");
  const std::string second = repo.commit_files({{"f.txt", "side\n"}}, "conflicting");
  repo.git({"checkout", "-q", "main"});
  repo.commit_files({{"f.txt", "main\n"}}, "main");
  // The first commit applies and is committed; the second conflicts, so the sequence is stopped
  // after making a commit.
  ASSERT_NE(repo.git_result({"cherry-pick", first, second}).status, 0);
  const std::string before = fingerprint(repo);
  const Status refused = abort_merge(repo.str());
  ASSERT_FALSE(refused.ok());
  // The refusal points the user to git cherry-pick --abort and leaves the repository untouched.
  EXPECT_NE(refused.error().text().find("git cherry-pick --abort"), std::string::npos);
  EXPECT_EQ(fingerprint(repo), before);
}

TEST(TakeSideThroughALink, NeverRemovesAFileOutsideTheWorkingTree) {
  TestRepo repo;
  testing_support::TempDir outside;
  testing_support::write_bytes(outside.path() / "f.txt", "precious\n");
  repo.commit_files({{"dir/f.txt", "base\n"}, {"keep.txt", "k\n"}}, "base");
  repo.git({"checkout", "-q", "-b", "side"});
  repo.commit_files({{"dir/f.txt", "side\n"}}, "side");
  repo.git({"checkout", "-q", "main"});
  // main deletes dir/f.txt while side changes it, so the merge conflicts as deleted by us.
  repo.git({"rm", "-q", "dir/f.txt"});
  repo.git({"commit", "-q", "-m", "main"});
  ASSERT_NE(repo.git_result({"merge", "-q", "side"}).status, 0);  // deleted by us
  // dir is replaced by a link to a directory outside the working tree that holds its own f.txt.
  std::filesystem::remove_all(repo.path() / "dir");
  std::filesystem::create_directory_symlink(outside.path(), repo.path() / "dir");

  const auto conflicts = conflicts_of(repo);
  ASSERT_EQ(conflicts.size(), 1u);
  // The conflict is reported as missing with empty content; the file behind the link is not read.
  EXPECT_TRUE(conflicts[0].missing);  // what lies beyond the link is not shown
  EXPECT_TRUE(conflicts[0].content.empty());
  // Taking ours here resolves the conflict by deletion; the file behind the link must survive it.
  const Status ok = take_ours(repo.str(), "dir/f.txt");
  ASSERT_TRUE(ok.ok()) << ok.error().chain();
  EXPECT_EQ(testing_support::read_bytes(outside.path() / "f.txt"), "precious\n");
  // No index entries remain under dir.
  EXPECT_EQ(repo.git({"ls-files", "-s", "dir"}), "");
}

TEST(OperationInProgress, RevertAndRebaseAreNamed) {
  TestRepo repo;
  repo.commit_files({{"f.txt", "one\n"}}, "one");
  const std::string two = repo.commit_files({{"f.txt", "two\n"}}, "two");
  repo.commit_files({{"f.txt", "three\n"}}, "three");
  // Reverting the middle commit conflicts, because the last commit changed f.txt again.
  ASSERT_NE(repo.git_result({"revert", "--no-edit", two}).status, 0);
  auto loaded = load_snapshot(repo.str());
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->snapshot.in_progress.kind, OperationKind::Revert);
  // The subject is the seven-character id of the commit being reverted.
  EXPECT_EQ(loaded->snapshot.in_progress.subject, two.substr(0, 7));
  repo.git({"revert", "--abort"});

  // topic starts at the first commit and changes f.txt, so rebasing onto main conflicts.
  repo.git({"checkout", "-q", "-b", "topic", "HEAD~2"});
  repo.commit_files({{"f.txt", "topic\n"}}, "topic");
  ASSERT_NE(repo.git_result({"rebase", "main"}).status, 0);
  loaded = load_snapshot(repo.str());
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->snapshot.in_progress.kind, OperationKind::Rebase);
  // A rebase reports the branch being rebased as its subject and the short id of main as onto.
  EXPECT_EQ(loaded->snapshot.in_progress.subject, "topic");
  EXPECT_EQ(loaded->snapshot.in_progress.onto,
            trim_newlines(repo.git({"rev-parse", "--short=7", "main"})));
  // abort_merge refuses a rebase in progress.
  EXPECT_FALSE(abort_merge(repo.str()).ok());  // a rebase is not ours to abort
}

}  // namespace
}  // namespace gitclient
