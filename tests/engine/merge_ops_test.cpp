// Merging, cherry-picking, reverting and resetting, cross-checked with git on
// twin repositories: the same history (same commit ids, from fixed dates),
// git's command run on one and the engine's operation on the other.
#include "engine/merge_ops.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "engine/commit_ops.h"
#include "engine/conflict_ops.h"
#include "engine/pick_ops.h"
#include "engine/reset_ops.h"
#include "support/repo_fixture.h"

namespace gitclient {
namespace {

using testing_support::TestRepo;
using testing_support::trim_newlines;

using Scenario = std::function<void(TestRepo&)>;

// Commits made by git carry fixed dates, so both twins get the same ids.
class TwinRepos : public ::testing::Test {
 protected:
  // Git reads these variables for every commit it makes, so both twins get identical author and
  // committer times and therefore identical commit ids for the same scenario; the third argument
  // overwrites any value left by an earlier case.
  void SetUp() override {
    setenv("GIT_AUTHOR_DATE", "1700000000 +0000", 1);
    setenv("GIT_COMMITTER_DATE", "1700000000 +0000", 1);
  }
  // Removing the variables keeps the fixed dates from reaching tests outside this fixture.
  void TearDown() override {
    unsetenv("GIT_AUTHOR_DATE");
    unsetenv("GIT_COMMITTER_DATE");
  }
  // The scenario runs once per twin, git twin first; equal HEADs afterwards prove the fixed dates
  // gave both histories the same ids, which the later comparisons depend on.
  void build(const Scenario& scenario) {
    scenario(with_git);
    scenario(with_engine);
    ASSERT_EQ(with_git.head(), with_engine.head());
  }
  TestRepo with_git;
  TestRepo with_engine;
};

// What the operations leave behind, apart from the ids of new commits
// (their times differ): status, index, working changes, the history's
// shape with trees, authors and messages, the state files and HEAD's reflog.
std::string observed(const TestRepo& repo) {
  // Each section starts with a "--" line so that a difference in one git command's output can't
  // merge into the next section.
  std::string out = repo.git({"status", "--porcelain=v2", "--untracked-files=all"});
  out += "--\n" + repo.git({"ls-files", "-s"});
  out += "--\n" + repo.git({"diff"});
  // Trees (%T) stand in for commit ids, so commits with different times but the same content,
  // parents' shape, author and message still compare equal.
  out += "--\n" + repo.git({"log", "--graph", "--format=%T %an <%ae>%n%B"});
  // On a detached HEAD, symbolic-ref -q prints nothing and exits non-zero, so this section tells a
  // branch from detached mode.
  out += "--\n" + repo.git({"symbolic-ref", "-q", "HEAD"}, false);
  // Each state file adds its contents, or "(absent)" when missing, so a file left behind or
  // wrongly removed shows up as a difference.
  for (const char* file :
       {"MERGE_HEAD", "MERGE_MSG", "MERGE_MODE", "CHERRY_PICK_HEAD", "REVERT_HEAD"}) {
    const std::string path = std::string(".git/") + file;
    out += "--" + std::string(file) + "\n" +
           (repo.exists(path) ? repo.read(path) : std::string("(absent)\n"));
  }
  // The reflog subject is the last section; the abort test strips it by cutting at the last
  // "--\n".
  out += "--\n" + repo.git({"reflog", "-1", "--format=%gs"});
  return out;
}

// Used only where an operation must change nothing, so it can also compare refs, stashes and
// HEAD's exact id, since no new commit is expected.
std::string fingerprint(const TestRepo& repo) {
  return observed(repo) + repo.git({"for-each-ref"}) + repo.git({"stash", "list"}) +
         repo.git({"rev-parse", "HEAD"});
}

// base: f.txt, g.txt; topic changes g.txt (or f.txt to conflict); main
// changes h.txt so that the two have diverged.
void diverged(TestRepo& r, bool conflicting) {
  // In the clean case topic changes g.txt and adds t.txt, while main adds h.txt and leaves f.txt
  // at "base"; when conflicting, both sides change f.txt to different text.
  r.commit_files({{"f.txt", "base\n"}, {"g.txt", "g\n"}}, "base");
  r.git({"checkout", "-q", "-b", "topic"});
  r.commit_files({{conflicting ? "f.txt" : "g.txt", "topic\n"}, {"t.txt", "new\n"}}, "topic work");
  r.git({"checkout", "-q", "main"});
  r.commit_files({{"f.txt", conflicting ? "main\n" : "base\n"}, {"h.txt", "h\n"}}, "main work");
}

// main stays at base and topic is one commit ahead, so merging topic into main can fast-forward.
void behind(TestRepo& r) {
  r.commit_files({{"f.txt", "base\n"}}, "base");
  r.git({"checkout", "-q", "-b", "topic"});
  r.commit_files({{"f.txt", "ahead\n"}, {"n.txt", "new\n"}}, "topic work");
  r.git({"checkout", "-q", "main"});
}

// One merge scenario: the setup run on both twins, the branch to merge, and the result the engine
// must report.
struct MergeCase {
  const char* name;
  Scenario setup;
  std::string branch;
  MergeResult result;
};

TEST_F(TwinRepos, MergeLeavesWhatGitMergeLeaves) {
  const std::vector<MergeCase> cases = {
      {"fast-forward", behind, "topic", MergeResult::FastForward},
      {"merge.ff false makes a merge commit",
       [](TestRepo& r) {
         behind(r);
         r.git({"config", "merge.ff", "false"});
       },
       "topic", MergeResult::Merged},
      {"clean merge", [](TestRepo& r) { diverged(r, false); }, "topic", MergeResult::Merged},
      {"into another branch",
       [](TestRepo& r) {
         diverged(r, false);
         r.git({"checkout", "-q", "-b", "dev"});
       },
       "topic", MergeResult::Merged},
      {"suppressDest configured",
       [](TestRepo& r) {
         // merge.suppressDest takes branch name patterns; "d*" matches dev, so the merge message's
         // " into dev" suffix is left out.
         diverged(r, false);
         r.git({"checkout", "-q", "-b", "dev"});
         r.git({"config", "merge.suppressDest", "d*"});
       },
       "topic", MergeResult::Merged},
      {"remote-tracking branch",
       [](TestRepo& r) {
         diverged(r, false);
         // A remote-tracking ref at topic's commit checks the message git writes for merging a
         // remote branch.
         r.git({"update-ref", "refs/remotes/origin/topic", "topic"});
       },
       "origin/topic", MergeResult::Merged},
      {"detached HEAD",
       [](TestRepo& r) {
         diverged(r, false);
         r.git({"checkout", "-q", "--detach"});
       },
       "topic", MergeResult::Merged},
      {"conflict", [](TestRepo& r) { diverged(r, true); }, "topic", MergeResult::Conflicts},
      {"conflict with merge.ff false",
       [](TestRepo& r) {
         diverged(r, true);
         r.git({"config", "merge.ff", "false"});
       },
       "topic", MergeResult::Conflicts},
      {"unstaged change the merge leaves alone",
       [](TestRepo& r) {
         diverged(r, false);
         // h.txt is changed only on main, so the merge doesn't touch it and the local edit must
         // survive as it is.
         r.write("h.txt", "local\n");
       },
       "topic", MergeResult::Merged},
      {"fast-forward keeps a staged change it leaves alone",
       [](TestRepo& r) {
         behind(r);
         r.write("s.txt", "staged\n");
         r.git({"add", "s.txt"});
       },
       "topic", MergeResult::FastForward},
      {"up to date",
       [](TestRepo& r) {
         behind(r);
         // With HEAD on topic, main is already its ancestor, so nothing is merged.
         r.git({"checkout", "-q", "topic"});
       },
       "main", MergeResult::UpToDate},
      {"fast-forward writes a deleted file it changes",
       [](TestRepo& r) {
         behind(r);
         // The deleted f.txt is one the fast-forward changes, so the case checks that the new
         // version is written back.
         r.remove("f.txt");
       },
       "topic", MergeResult::FastForward},
  };
  for (const MergeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Calling TearDown and SetUp resets the fixed dates between cases, and fresh per-case
    // repositories replace the fixture's twins.
    TwinRepos::TearDown();
    TwinRepos::SetUp();
    TestRepo with_git_case, with_engine_case;
    c.setup(with_git_case);
    c.setup(with_engine_case);
    ASSERT_EQ(with_git_case.head(), with_engine_case.head());
    // git_result is used because git merge exits non-zero on a conflict; git's own exit status
    // isn't checked, only the state it leaves.
    with_git_case.git_result({"merge", c.branch});
    auto outcome = merge_branch(with_engine_case.str(), c.branch);
    ASSERT_TRUE(outcome.ok()) << outcome.error().chain();
    // The engine must report the expected kind of result as well as leave the same repository
    // state.
    EXPECT_EQ(outcome->result, c.result);
    EXPECT_EQ(observed(with_engine_case), observed(with_git_case));
  }
}

struct RefusalCase {
  const char* name;
  Scenario setup;
  // Matched as a substring of the whole error chain, not as the complete message.
  std::string expected;  // part of the engine's message
};

TEST_F(TwinRepos, MergeRefusesWhereGitRefusesAndChangesNothing) {
  const std::vector<RefusalCase> cases = {
      {"merge.ff only on diverged branches",
       [](TestRepo& r) {
         diverged(r, false);
         r.git({"config", "merge.ff", "only"});
       },
       "not possible to fast-forward"},
      {"unstaged change the merge would overwrite",
       [](TestRepo& r) {
         diverged(r, false);
         r.write("g.txt", "local\n");
       },
       "would be overwritten by merge: g.txt"},
      {"staged change anywhere (a merge commit needs a clean index)",
       [](TestRepo& r) {
         diverged(r, false);
         // The staged file is one the merge doesn't touch; the refusal comes only from the index
         // not matching HEAD.
         r.write("h.txt", "staged\n");
         r.git({"add", "h.txt"});
       },
       "your local changes would be overwritten by merge"},
      {"untracked file in the way",
       [](TestRepo& r) {
         diverged(r, false);
         r.write("t.txt", "mine\n");
       },
       "untracked working tree files would be overwritten by merge: t.txt"},
      {"untracked file in the way of a fast-forward",
       [](TestRepo& r) {
         behind(r);
         r.write("n.txt", "mine\n");
       },
       "untracked working tree files would be overwritten by merge: n.txt"},
      {"a merge in progress",
       [](TestRepo& r) {
         diverged(r, true);
         r.git_result({"merge", "topic"});
         // A branch is created while the merge is stopped, and whether this checkout succeeds
         // doesn't matter here.
         r.git({"checkout", "-q", "-b", "other-side"}, false);
       },
       "you have not concluded your merge"},
      {"unrelated histories",
       [](TestRepo& r) {
         r.commit_files({{"f.txt", "a\n"}}, "a");
         // An orphan branch shares no commit with main, so the two have no merge base.
         r.git({"checkout", "-q", "--orphan", "topic"});
         r.commit_files({{"u.txt", "u\n"}}, "unrelated");
         r.git({"checkout", "-q", "main"});
       },
       "refusing to merge unrelated histories"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestRepo with_git_case, with_engine_case;
    c.setup(with_git_case);
    c.setup(with_engine_case);
    // For git only porcelain status is compared, while the engine twin is held to the full
    // fingerprint.
    const std::string git_before = with_git_case.git({"status", "--porcelain=v2"});
    EXPECT_NE(with_git_case.git_result({"merge", "topic"}).status, 0);
    EXPECT_EQ(with_git_case.git({"status", "--porcelain=v2"}), git_before);
    const std::string before = fingerprint(with_engine_case);
    auto outcome = merge_branch(with_engine_case.str(), "topic");
    ASSERT_FALSE(outcome.ok());
    EXPECT_NE(outcome.error().chain().find(c.expected), std::string::npos)
        << outcome.error().chain();
    EXPECT_EQ(fingerprint(with_engine_case), before);
  }
}

TEST_F(TwinRepos, ConflictedMergeIsConcludedByACommitWithBothParents) {
  build([](TestRepo& r) { diverged(r, true); });
  with_git.git_result({"merge", "topic"});
  auto outcome = merge_branch(with_engine.str(), "topic");
  ASSERT_TRUE(outcome.ok()) << outcome.error().chain();
  ASSERT_EQ(outcome->result, MergeResult::Conflicts);
  // Only f.txt is changed on both sides, so exactly one path conflicts.
  EXPECT_EQ(outcome->conflicts, 1u);
  with_git.write("f.txt", "resolved\n");
  with_git.git({"add", "f.txt"});
  with_git.git({"commit", "-q", "-m", "Merge branch 'topic'"});
  with_engine.write("f.txt", "resolved\n");
  ASSERT_TRUE(mark_resolved(with_engine.str(), "f.txt").ok());
  // The engine's commit must take topic as its second parent from the stopped merge; the message
  // carries its own newline to match what git -m stores.
  auto made = commit(with_engine.str(), "Merge branch 'topic'\n");
  ASSERT_TRUE(made.ok()) << made.error().chain();
  EXPECT_EQ(observed(with_engine), observed(with_git));
  // HEAD^2 is the second parent, so this confirms the recorded merge parent is topic's commit.
  EXPECT_EQ(trim_newlines(with_engine.git({"rev-parse", "HEAD^2"})),
            trim_newlines(with_engine.git({"rev-parse", "topic"})));
}

TEST_F(TwinRepos, AMergeStoppedByTheClientIsFinishedByGitCommit) {
  build([](TestRepo& r) { diverged(r, true); });
  ASSERT_TRUE(merge_branch(with_engine.str(), "topic").ok());
  with_engine.write("f.txt", "resolved\n");
  with_engine.git({"add", "f.txt"});
  // --no-edit makes git take the message from MERGE_MSG and the second parent from MERGE_HEAD, so
  // the state files the engine writes must be readable by git.
  with_engine.git({"commit", "-q", "--no-edit"});
  // %P prints both parents separated by spaces, followed by the subject, and the expected string
  // is built in that order.
  EXPECT_EQ(trim_newlines(with_engine.git({"log", "-1", "--format=%P %s"})),
            trim_newlines(with_engine.git({"rev-parse", "HEAD^1"})) + " " +
                trim_newlines(with_engine.git({"rev-parse", "topic"})) + " Merge branch 'topic'");
}

// A topic commit by another author (its author is kept by a cherry-pick).
void topic_by_other(TestRepo& r, bool conflicting) {
  diverged(r, conflicting);
  r.git({"checkout", "-q", "topic"});
  // Amending under the fixed dates keeps the twins' ids equal while giving the topic commit an
  // author different from the committer.
  r.git({"commit", "-q", "--amend", "--no-edit", "--author=Other Author <other@example.com>"});
  r.git({"checkout", "-q", "main"});
}

// base f=a, g=g; second f=b; third h=h (reverting second conflicts only
// when third changed f as well).
void linear(TestRepo& r, bool conflicting) {
  r.commit_files({{"f.txt", "a\n"}, {"g.txt", "g\n"}}, "base");
  r.commit_files({{"f.txt", "b\n"}}, "second");
  // Reverting "second" restores f.txt to "a"; if third also changed f.txt to "c", the revert's
  // change and third's change clash.
  r.commit_files({{conflicting ? "f.txt" : "h.txt", "c\n"}}, "third");
}

enum class Pick { CherryPick, CherryPickNote, Revert };

// One pick scenario: its setup, which operation to run, the revision to pick or revert, and the
// expected result.
struct PickCase {
  const char* name;
  Scenario setup;
  Pick pick;
  std::string rev;
  MergeResult result;
};

TEST_F(TwinRepos, CherryPickAndRevertLeaveWhatGitLeaves) {
  const std::vector<PickCase> cases = {
      {"clean cherry-pick keeps the author", [](TestRepo& r) { topic_by_other(r, false); },
       Pick::CherryPick, "topic", MergeResult::Merged},
      {"cherry-pick -x", [](TestRepo& r) { topic_by_other(r, false); }, Pick::CherryPickNote,
       "topic", MergeResult::Merged},
      {"cherry-pick -x below trailers",
       [](TestRepo& r) {
         topic_by_other(r, false);
         r.git({"checkout", "-q", "topic"});
         // The picked message ends in a trailer block, so the position of the -x note relative to
         // the trailer is compared.
         r.git({"commit", "-q", "--amend", "-m", "topic work\n\nSigned-off-by: O <o@e>"});
         r.git({"checkout", "-q", "main"});
       },
       Pick::CherryPickNote, "topic", MergeResult::Merged},
      {"cherry-pick stops on a conflict", [](TestRepo& r) { topic_by_other(r, true); },
       Pick::CherryPickNote, "topic", MergeResult::Conflicts},
      {"cherry-pick on a detached HEAD",
       [](TestRepo& r) {
         topic_by_other(r, false);
         r.git({"checkout", "-q", "--detach"});
       },
       Pick::CherryPick, "topic", MergeResult::Merged},
      {"clean revert", [](TestRepo& r) { linear(r, false); }, Pick::Revert, "HEAD~1",
       MergeResult::Merged},
      {"revert stops on a conflict", [](TestRepo& r) { linear(r, true); }, Pick::Revert, "HEAD~1",
       MergeResult::Conflicts},
  };
  for (const PickCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestRepo with_git_case, with_engine_case;
    c.setup(with_git_case);
    c.setup(with_engine_case);
    ASSERT_EQ(with_git_case.head(), with_engine_case.head());
    // The id is resolved on the git twin and passed to both sides; it is the same in the engine
    // twin because the HEADs were checked equal.
    const std::string id = trim_newlines(with_git_case.git({"rev-parse", c.rev}));
    if (c.pick == Pick::Revert) {
      with_git_case.git_result({"revert", "--no-edit", id});
    } else if (c.pick == Pick::CherryPickNote) {
      with_git_case.git_result({"cherry-pick", "-x", id});
    } else {
      with_git_case.git_result({"cherry-pick", id});
    }
    // The boolean passed to cherry_pick plays the role of git's -x flag.
    auto outcome = c.pick == Pick::Revert
                       ? revert_commit(with_engine_case.str(), id)
                       : cherry_pick(with_engine_case.str(), id, c.pick == Pick::CherryPickNote);
    ASSERT_TRUE(outcome.ok()) << outcome.error().chain();
    EXPECT_EQ(outcome->result, c.result);
    EXPECT_EQ(observed(with_engine_case), observed(with_git_case));
    if (c.pick != Pick::Revert) {
      // For cherry-picks the author date must also match, since the picked commit's date is
      // carried over; observed compares only names and addresses.
      EXPECT_EQ(with_engine_case.git({"log", "-1", "--format=%ad"}),
                with_git_case.git({"log", "-1", "--format=%ad"}));
    }
  }
}

TEST_F(TwinRepos, ConflictedCherryPickIsConcludedByACommitKeepingItsAuthor) {
  build([](TestRepo& r) { topic_by_other(r, true); });
  // topic_by_other in its conflicting form makes the pick stop on f.txt in both twins.
  const std::string id = trim_newlines(with_git.git({"rev-parse", "topic"}));
  with_git.git_result({"cherry-pick", id});
  ASSERT_TRUE(cherry_pick(with_engine.str(), id).ok());
  for (TestRepo* r : {&with_git, &with_engine}) {
    r->write("f.txt", "resolved\n");
    r->git({"add", "f.txt"});
  }
  with_git.git({"commit", "-q", "-m", "topic work"});
  // observed compares authors, so this commit must take the picked commit's author from the
  // stopped pick, not the committer's identity.
  auto made = commit(with_engine.str(), "topic work\n");
  ASSERT_TRUE(made.ok()) << made.error().chain();
  EXPECT_EQ(observed(with_engine), observed(with_git));
}

TEST_F(TwinRepos, ConflictedRevertIsConcludedByACommit) {
  build([](TestRepo& r) { linear(r, true); });
  const std::string id = trim_newlines(with_git.git({"rev-parse", "HEAD~1"}));
  with_git.git_result({"revert", "--no-edit", id});
  ASSERT_TRUE(revert_commit(with_engine.str(), id).ok());
  // This is the message shape git writes for a revert, built from the reverted commit's id so that
  // both twins commit the same text.
  const std::string message = "Revert \"second\"\n\nThis reverts commit " + id + ".\n";
  for (TestRepo* r : {&with_git, &with_engine}) {
    r->write("f.txt", "resolved\n");
    r->git({"add", "f.txt"});
  }
  with_git.git({"commit", "-q", "-m", message});
  auto made = commit(with_engine.str(), message);
  ASSERT_TRUE(made.ok()) << made.error().chain();
  EXPECT_EQ(observed(with_engine), observed(with_git));
}

TEST_F(TwinRepos, CherryPickAndRevertRefuseWhereGitRefuses) {
  struct Case {
    const char* name;
    Scenario setup;
    // git_args is the command git refuses, while the engine always gets "topic", as cherry_pick or
    // revert_commit depending on the flag.
    std::vector<std::string> git_args;  // the refused command; the engine picks "topic"
    bool revert;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"staged change",
       [](TestRepo& r) {
         topic_by_other(r, false);
         r.write("h.txt", "staged\n");
         r.git({"add", "h.txt"});
       },
       {"cherry-pick", "topic"},
       false,
       "your local changes would be overwritten by cherry-pick"},
      {"unstaged change in the way",
       [](TestRepo& r) {
         topic_by_other(r, false);
         r.write("g.txt", "local\n");
       },
       {"cherry-pick", "topic"},
       false,
       "would be overwritten by cherry-pick: g.txt"},
      {"a merge commit",
       [](TestRepo& r) {
         // Merges topic into main, moves topic to that merge commit and resets main back, so topic
         // now names a merge commit with two parents.
         diverged(r, false);
         r.git({"merge", "-q", "--no-edit", "topic"});
         r.git({"branch", "-f", "topic", "HEAD"});
         r.git({"reset", "-q", "--hard", "HEAD~1"});
       },
       {"cherry-pick", "topic"},
       false,
       "is a merge but no -m option was given"},
      {"a cherry-pick in progress",
       [](TestRepo& r) {
         topic_by_other(r, true);
         // The conflicting cherry-pick leaves CHERRY_PICK_HEAD behind, and the revert must be
         // refused while it is there.
         r.git_result({"cherry-pick", "topic"});
       },
       {"revert", "topic"},
       true,
       "you have not concluded your cherry-pick"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestRepo with_git_case, with_engine_case;
    c.setup(with_git_case);
    c.setup(with_engine_case);
    const std::string git_before = with_git_case.git({"status", "--porcelain=v2"});
    EXPECT_NE(with_git_case.git_result(c.git_args).status, 0);
    EXPECT_EQ(with_git_case.git({"status", "--porcelain=v2"}), git_before);
    const std::string before = fingerprint(with_engine_case);
    auto outcome = c.revert ? revert_commit(with_engine_case.str(), "topic")
                            : cherry_pick(with_engine_case.str(), "topic");
    ASSERT_FALSE(outcome.ok());
    EXPECT_NE(outcome.error().chain().find(c.expected), std::string::npos)
        << outcome.error().chain();
    EXPECT_EQ(fingerprint(with_engine_case), before);
  }
}

TEST_F(TwinRepos, ResetLeavesWhatGitResetLeaves) {
  struct Case {
    const char* name;
    Scenario setup;
    ResetMode mode;
  };
  // Local work of every kind: staged, unstaged, untracked, and an untracked
  // file where the target commit has a tracked one.
  const Scenario local_work = [](TestRepo& r) {
    r.commit_files({{"f.txt", "a\n"}, {"g.txt", "g\n"}}, "base");
    r.git({"rm", "-q", "g.txt"});
    r.commit_files({{"f.txt", "b\n"}}, "second");
    r.write("f.txt", "staged\n");
    r.git({"add", "f.txt"});
    r.write("f.txt", "unstaged\n");
    r.write("u.txt", "untracked\n");
    r.write("g.txt", "untracked in the way\n");
  };
  const Scenario picking = [](TestRepo& r) {
    topic_by_other(r, true);
    // A stopped pick leaves CHERRY_PICK_HEAD, which a mixed or hard reset must remove the way git
    // does.
    r.git_result({"cherry-pick", "topic"});
  };
  const std::vector<Case> cases = {
      {"soft", local_work, ResetMode::Soft},
      {"mixed", local_work, ResetMode::Mixed},
      {"hard", local_work, ResetMode::Hard},
      {"mixed ends a cherry-pick", picking, ResetMode::Mixed},
      {"hard ends a cherry-pick", picking, ResetMode::Hard},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestRepo with_git_case, with_engine_case;
    c.setup(with_git_case);
    c.setup(with_engine_case);
    const std::string id = trim_newlines(with_git_case.git({"rev-parse", "HEAD~1"}));
    // The mode's name becomes git's flag, for example Hard giving "--hard", so the same mode
    // drives both sides.
    with_git_case.git({"reset", "-q", "--" + std::string(reset_mode_name(c.mode)), id});
    auto moved = reset_to(with_engine_case.str(), id, c.mode);
    ASSERT_TRUE(moved.ok()) << moved.error().chain();
    EXPECT_EQ(observed(with_engine_case), observed(with_git_case));
    // ORIG_HEAD must point to the commit HEAD was at before the reset, as git records it.
    EXPECT_EQ(with_engine_case.git({"rev-parse", "ORIG_HEAD"}),
              with_git_case.git({"rev-parse", "ORIG_HEAD"}));
    // u.txt is untracked in every mode, so its contents must be left untouched even by a hard
    // reset.
    EXPECT_EQ(with_engine_case.read("u.txt"), with_git_case.read("u.txt"));
  }
}

TEST_F(TwinRepos, SoftResetIsRefusedInTheMiddleOfAMergeOrWithConflicts) {
  const std::vector<std::pair<const char*, Scenario>> cases = {
      {"merge",
       [](TestRepo& r) {
         diverged(r, true);
         r.git_result({"merge", "topic"});
       }},
      {"conflicted cherry-pick",
       [](TestRepo& r) {
         // A stopped cherry-pick counts here as well; the engine must give the same "middle of a
         // merge" refusal for it.
         topic_by_other(r, true);
         r.git_result({"cherry-pick", "topic"});
       }},
  };
  for (const auto& [name, setup] : cases) {
    SCOPED_TRACE(name);
    TestRepo with_git_case, with_engine_case;
    setup(with_git_case);
    setup(with_engine_case);
    EXPECT_NE(with_git_case.git_result({"reset", "--soft", "HEAD~1"}).status, 0);
    const std::string before = fingerprint(with_engine_case);
    // The engine resolves "HEAD~1" itself, and the fingerprint shows that the refusal leaves
    // everything unchanged.
    auto moved = reset_to(with_engine_case.str(), "HEAD~1", ResetMode::Soft);
    ASSERT_FALSE(moved.ok());
    EXPECT_NE(moved.error().chain().find("cannot do a soft reset in the middle of a merge"),
              std::string::npos);
    EXPECT_EQ(fingerprint(with_engine_case), before);
  }
}

// What the conflicts section's abort leaves after a stop made by the engine
// is what git's own abort leaves after git's stop (HEAD's reflog aside).
TEST_F(TwinRepos, AbortingAStopLeavesWhatGitsAbortLeaves) {
  struct Case {
    const char* name;
    std::vector<std::string> git_stop;
    std::vector<std::string> git_abort;
    // engine_stop runs the engine's own operation and reports whether it returned ok, even when it
    // stopped on conflicts.
    std::function<bool(const std::string&)> engine_stop;
  };
  const std::vector<Case> cases = {
      {"merge",
       {"merge", "topic"},
       {"merge", "--abort"},
       [](const std::string& repo) { return merge_branch(repo, "topic").ok(); }},
      {"cherry-pick",
       {"cherry-pick", "topic"},
       {"cherry-pick", "--abort"},
       [](const std::string& repo) { return cherry_pick(repo, "topic").ok(); }},
  };
  // Cutting at the last "--\n" removes the reflog section, because the two aborts write different
  // reflog messages.
  const auto without_reflog = [](std::string text) { return text.substr(0, text.rfind("--\n")); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestRepo with_git_case, with_engine_case;
    topic_by_other(with_git_case, true);
    topic_by_other(with_engine_case, true);
    // h.txt isn't touched by topic's change, so both the stop and the abort must keep this edit in
    // place.
    with_engine_case.write("h.txt", "local edit kept\n");
    with_git_case.write("h.txt", "local edit kept\n");
    EXPECT_NE(with_git_case.git_result(c.git_stop).status, 0);
    ASSERT_TRUE(c.engine_stop(with_engine_case.str()));
    with_git_case.git(c.git_abort);
    // The engine's abort_merge ends both a stopped merge and a stopped cherry-pick.
    ASSERT_TRUE(abort_merge(with_engine_case.str()).ok());
    EXPECT_EQ(without_reflog(observed(with_engine_case)), without_reflog(observed(with_git_case)));
  }
}

}  // namespace
}  // namespace gitclient
