// A pull over diverged branches: merged, refused or rebased as
// pull.rebase and pull.ff say, cross-checked with git pull on twin clones of
// one upstream (commits from fixed dates, so both have the same ids).
#include "engine/pull_reconcile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/remote_ops.h"
#include "support/repo_fixture.h"

namespace gitclient {
namespace {

using testing_support::TempDir;
using testing_support::TestRepo;

std::string observed(const TestRepo& repo) {
  std::string out = repo.git({"status", "--porcelain=v2", "--untracked-files=all"});
  out += "--\n" + repo.git({"ls-files", "-s"});
  out += "--\n" + repo.git({"diff"});
  out += "--\n" + repo.git({"log", "--graph", "--format=%T %an%n%B"});
  out += "--\n" + repo.git({"rev-parse", "origin/main"});
  for (const char* file : {"MERGE_HEAD", "MERGE_MSG", "MERGE_MODE"}) {
    const std::string path = std::string(".git/") + file;
    out += "--" + std::string(file) + "\n" +
           (repo.exists(path) ? repo.read(path) : std::string("(absent)\n"));
  }
  return out;
}

// One upstream (bare) and two identical clones of it tracking its main.
struct Twins {
  TempDir dir{"gc-pull-upstream"};
  TestRepo seed;
  TestRepo with_git;
  TestRepo with_engine;

  Twins() {
    seed.commit_files({{"f.txt", "base\n"}, {"g.txt", "g\n"}}, "base");
    testing_support::run({"git", "clone", "-q", "--bare", seed.str(), bare()});
    for (TestRepo* r : {&with_git, &with_engine}) {
      r->git({"remote", "add", "origin", bare()});
      r->git({"fetch", "-q", "origin"});
      r->git({"checkout", "-q", "-B", "main", "--track", "origin/main"});
    }
  }
  std::string bare() const { return (dir.path() / "up.git").string(); }
  // Upstream gains a commit changing `file`; both clones one changing
  // `local_file` (none when empty: the branch can fast-forward).
  void diverge(const std::string& file, const std::string& local_file) {
    seed.commit_files({{file, "upstream\n"}}, "upstream work");
    seed.git({"push", "-q", bare(), "main"});
    if (local_file.empty()) return;
    for (TestRepo* r : {&with_git, &with_engine})
      r->commit_files({{local_file, "local\n"}}, "local");
  }
  void configure(const std::vector<std::pair<std::string, std::string>>& settings) {
    for (TestRepo* r : {&with_git, &with_engine}) {
      for (const auto& [key, value] : settings) r->git({"config", key, value});
    }
  }
};

// Commits made by git carry fixed dates.
class PullReconcile : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("GIT_AUTHOR_DATE", "1700000000 +0000", 1);
    setenv("GIT_COMMITTER_DATE", "1700000000 +0000", 1);
  }
  void TearDown() override {
    unsetenv("GIT_AUTHOR_DATE");
    unsetenv("GIT_COMMITTER_DATE");
  }
};

struct MergingCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> config;
  const char* local_file;  // empty: the branch could fast-forward
  PullChoice choice;
  std::vector<std::string> git_args;
};

TEST_F(PullReconcile, MergesAsGitPullDoes) {
  const std::vector<MergingCase> cases = {
      {"pull.rebase false",
       {{"pull.rebase", "false"}},
       "h.txt",
       PullChoice::Configured,
       {"pull", "-q"}},
      {"pull.ff true", {{"pull.ff", "true"}}, "h.txt", PullChoice::Configured, {"pull", "-q"}},
      {"the window's Merge choice", {}, "h.txt", PullChoice::Merge, {"pull", "-q", "--no-rebase"}},
      {"Merge choice over pull.ff only",
       {{"pull.ff", "only"}},
       "h.txt",
       PullChoice::Merge,
       {"pull", "-q", "--no-rebase", "--ff"}},
      {"a conflict stops in the merge state",
       {{"pull.rebase", "false"}},
       "f.txt",
       PullChoice::Configured,
       {"pull", "-q"}},
      {"pull.ff false makes a merge commit where a fast-forward would do",
       {{"pull.ff", "false"}},
       "",
       PullChoice::Configured,
       {"pull", "-q"}},
  };
  for (const MergingCase& c : cases) {
    SCOPED_TRACE(c.name);
    Twins t;
    t.configure(c.config);
    t.diverge("f.txt", c.local_file);
    t.with_git.git_result(c.git_args);
    auto report = pull_report(t.with_engine.str(), std::nullopt, c.choice);
    ASSERT_TRUE(report.ok()) << report.error().chain();
    EXPECT_EQ(observed(t.with_engine), observed(t.with_git));
  }
}

struct RefusalCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> config;
  PullChoice choice;
  std::string expected;
};

TEST_F(PullReconcile, RefusesAsGitPullDoesAfterFetching) {
  const std::vector<RefusalCase> cases = {
      {"nothing configured names both choices",
       {},
       PullChoice::Configured,
       std::string(PULL_DIVERGED_ADVICE)},
      {"pull.ff only",
       {{"pull.ff", "only"}},
       PullChoice::Configured,
       "not possible to fast-forward"},
      {"pull.ff only wins over pull.rebase",
       {{"pull.ff", "only"}, {"pull.rebase", "true"}},
       PullChoice::Configured,
       "not possible to fast-forward"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    Twins t;
    t.configure(c.config);
    t.diverge("f.txt", "h.txt");
    EXPECT_NE(t.with_git.git_result({"pull", "-q"}).status, 0);
    auto report = pull_report(t.with_engine.str(), std::nullopt, c.choice);
    ASSERT_FALSE(report.ok());
    EXPECT_EQ(report.error().text(), "non-fast-forward: main has diverged from its upstream");
    EXPECT_NE(report.error().chain().find(c.expected), std::string::npos) << report.error().chain();
    // The fetch ran; nothing else moved.
    EXPECT_EQ(observed(t.with_engine), observed(t.with_git));
  }
}

// A pull that rebases (pull.rebase, or the Rebase choice) replays the local
// commits onto the fetched upstream as `git pull --rebase` does; on a
// conflict it stops with the rebase in progress, as git's does.
TEST_F(PullReconcile, RebaseReplaysLocalCommitsAsGitPullRebase) {
  for (const PullChoice choice : {PullChoice::Configured, PullChoice::Rebase}) {
    SCOPED_TRACE(choice == PullChoice::Rebase ? "chosen" : "configured");
    Twins t;
    if (choice == PullChoice::Configured) t.configure({{"pull.rebase", "true"}});
    t.diverge("f.txt", "h.txt");
    ASSERT_EQ(t.with_git.git_result({"pull", "-q", "--rebase"}).status, 0);
    auto report = pull_report(t.with_engine.str(), std::nullopt, choice);
    ASSERT_TRUE(report.ok()) << report.error().chain();
    EXPECT_NE(report->summary.find("main rebased onto its upstream"), std::string::npos)
        << report->summary;
    EXPECT_EQ(observed(t.with_engine), observed(t.with_git));
    EXPECT_EQ(t.with_engine.git({"rev-parse", "HEAD~1"}), t.with_git.git({"rev-parse", "HEAD~1"}));
  }

  Twins t;
  t.diverge("f.txt", "f.txt");
  EXPECT_NE(t.with_git.git_result({"pull", "-q", "--rebase"}).status, 0);
  auto report = pull_report(t.with_engine.str(), std::nullopt, PullChoice::Rebase);
  ASSERT_TRUE(report.ok()) << report.error().chain();
  EXPECT_NE(report->summary.find("stopped rebasing"), std::string::npos) << report->summary;
  EXPECT_TRUE(t.with_engine.exists(".git/rebase-merge/git-rebase-todo"));
  EXPECT_EQ(t.with_engine.git({"status", "--porcelain=v2"}),
            t.with_git.git({"status", "--porcelain=v2"}));
  EXPECT_EQ(t.with_engine.git({"rev-parse", "HEAD"}), t.with_git.git({"rev-parse", "HEAD"}));
}

TEST(AnonymizedUrl, DropsUserAndPasswordOnly) {
  EXPECT_EQ(anonymized_url("https://alice:s3cret@example.com/r.git"), "https://example.com/r.git");
  EXPECT_EQ(anonymized_url("ssh://git@example.com:22/r.git"), "ssh://example.com:22/r.git");
  EXPECT_EQ(anonymized_url("/srv/repos/r.git"), "/srv/repos/r.git");
  EXPECT_EQ(anonymized_url("https://example.com/a@b/r.git"), "https://example.com/a@b/r.git");
  EXPECT_EQ(merge_message_url("https://bob:pw@example.com/r.git/"), "https://example.com/r");
}

}  // namespace
}  // namespace gitclient
