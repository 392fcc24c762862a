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
  void SetUp() override {
    setenv("GIT_AUTHOR_DATE", "1700000000 +0000", 1);
    setenv("GIT_COMMITTER_DATE", "1700000000 +0000", 1);
  }
  void TearDown() override {
    unsetenv("GIT_AUTHOR_DATE");
    unsetenv("GIT_COMMITTER_DATE");
  }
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
  std::string out = repo.git({"status", "--porcelain=v2", "--untracked-files=all"});
  out += "--\n" + repo.git({"ls-files", "-s"});
  out += "--\n" + repo.git({"diff"});
  out += "--\n" + repo.git({"log", "--graph", "--format=%T %an <%ae>%n%B"});
  out += "--\n" + repo.git({"symbolic-ref", "-q", "HEAD"}, false);
  for (const char* file :
       {"MERGE_HEAD", "MERGE_MSG", "MERGE_MODE", "CHERRY_PICK_HEAD", "REVERT_HEAD"}) {
    const std::string path = std::string(".git/") + file;
    out += "--" + std::string(file) + "\n" +
           (repo.exists(path) ? repo.read(path) : std::string("(absent)\n"));
  }
  out += "--\n" + repo.git({"reflog", "-1", "--format=%gs"});
  return out;
}

std::string fingerprint(const TestRepo& repo) {
  return observed(repo) + repo.git({"for-each-ref"}) + repo.git({"stash", "list"}) +
         repo.git({"rev-parse", "HEAD"});
}

// base: f.txt, g.txt; topic changes g.txt (or f.txt to conflict); main
// changes h.txt so that the two have diverged.
void diverged(TestRepo& r, bool conflicting) {
  r.commit_files({{"f.txt", "base\n"}, {"g.txt", "g\n"}}, "base");
  r.git({"checkout", "-q", "-b", "topic"});
  r.commit_files({{conflicting ? "f.txt" : "g.txt", "topic\n"}, {"t.txt", "new\n"}}, "topic work");
  r.git({"checkout", "-q", "main"});
  r.commit_files({{"f.txt", conflicting ? "main\n" : "base\n"}, {"h.txt", "h\n"}}, "main work");
}

void behind(TestRepo& r) {
  r.commit_files({{"f.txt", "base\n"}}, "base");
  r.git({"checkout", "-q", "-b", "topic"});
  r.commit_files({{"f.txt", "ahead\n"}, {"n.txt", "new\n"}}, "topic work");
  r.git({"checkout", "-q", "main"});
}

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
         diverged(r, false);
         r.git({"checkout", "-q", "-b", "dev"});
         r.git({"config", "merge.suppressDest", "d*"});
       },
       "topic", MergeResult::Merged},
      {"remote-tracking branch",
       [](TestRepo& r) {
         diverged(r, false);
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
         r.write("h.txt", "local\n");
       },
       "topic", MergeResult::Merged},
      {"up to date",
       [](TestRepo& r) {
         behind(r);
         r.git({"checkout", "-q", "topic"});
       },
       "main", MergeResult::UpToDate},
  };
  for (const MergeCase& c : cases) {
    SCOPED_TRACE(c.name);
    TwinRepos::TearDown();
    TwinRepos::SetUp();
    TestRepo with_git_case, with_engine_case;
    c.setup(with_git_case);
    c.setup(with_engine_case);
    ASSERT_EQ(with_git_case.head(), with_engine_case.head());
    with_git_case.git_result({"merge", c.branch});
    auto outcome = merge_branch(with_engine_case.str(), c.branch);
    ASSERT_TRUE(outcome.ok()) << outcome.error().chain();
    EXPECT_EQ(outcome->result, c.result);
    EXPECT_EQ(observed(with_engine_case), observed(with_git_case));
  }
}

struct RefusalCase {
  const char* name;
  Scenario setup;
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
         r.git({"checkout", "-q", "-b", "other-side"}, false);
       },
       "you have not concluded your merge"},
      {"unrelated histories",
       [](TestRepo& r) {
         r.commit_files({{"f.txt", "a\n"}}, "a");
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
  EXPECT_EQ(outcome->conflicts, 1u);
  with_git.write("f.txt", "resolved\n");
  with_git.git({"add", "f.txt"});
  with_git.git({"commit", "-q", "-m", "Merge branch 'topic'"});
  with_engine.write("f.txt", "resolved\n");
  ASSERT_TRUE(mark_resolved(with_engine.str(), "f.txt").ok());
  auto made = commit(with_engine.str(), "Merge branch 'topic'\n");
  ASSERT_TRUE(made.ok()) << made.error().chain();
  EXPECT_EQ(observed(with_engine), observed(with_git));
  EXPECT_EQ(trim_newlines(with_engine.git({"rev-parse", "HEAD^2"})),
            trim_newlines(with_engine.git({"rev-parse", "topic"})));
}

TEST_F(TwinRepos, AMergeStoppedByTheClientIsFinishedByGitCommit) {
  build([](TestRepo& r) { diverged(r, true); });
  ASSERT_TRUE(merge_branch(with_engine.str(), "topic").ok());
  with_engine.write("f.txt", "resolved\n");
  with_engine.git({"add", "f.txt"});
  with_engine.git({"commit", "-q", "--no-edit"});
  EXPECT_EQ(trim_newlines(with_engine.git({"log", "-1", "--format=%P %s"})),
            trim_newlines(with_engine.git({"rev-parse", "HEAD^1"})) + " " +
                trim_newlines(with_engine.git({"rev-parse", "topic"})) + " Merge branch 'topic'");
}

}  // namespace
}  // namespace gitclient
