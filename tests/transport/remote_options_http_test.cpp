// Push and fetch options end to end against lighttpd + git http-backend:
// push setting the upstream, push of tags, force push with lease, fetch
// with prune, fetch of every remote. Each is cross-checked with what git
// itself does on a twin repository pushing to a twin of the server's.
#include <gtest/gtest.h>

#include "engine/remote_ops.h"
#include "http_test_support.h"

namespace {

using namespace http_test;

class RemoteOptionsHttpTest : public ::testing::Test {
 protected:
  RemoteOptionsHttpTest()
      : bare_(make_bare(server_.repos(), "project.git")),
        twin_bare_(make_bare(server_.repos(), "twin.git")) {
    seed_and_point(work_, bare_, server_.url("project.git"));
    seed_and_point(twin_, twin_bare_, server_.url("twin.git"));
  }

  // Both working repositories make the same commit (same dates).
  void both(const std::vector<std::string>& args) {
    work_.git(args);
    twin_.git(args);
  }
  // The references under `prefix`: their names (the twins' commits differ
  // in their dates), or names and ids.
  static std::string refs(const fs::path& dir, const std::string& prefix, bool ids = false) {
    return git_in(dir, {"for-each-ref",
                        ids ? "--format=%(refname) %(objectname)" : "--format=%(refname)", prefix});
  }

  Lighttpd server_;
  fs::path bare_;
  fs::path twin_bare_;
  TestRepo work_;
  TestRepo twin_;
};

TEST_F(RemoteOptionsHttpTest, PushSetUpstreamTracksTheNewBranchLikeGitPushU) {
  both({"checkout", "-q", "-b", "topic"});
  const std::string id = work_.commit_files({{"t.txt", "t\n"}}, "topic work");
  twin_.commit_files({{"t.txt", "t\n"}}, "topic work");

  auto pushed = gitclient::push_set_upstream_report(work_.str(), std::nullopt);
  ASSERT_TRUE(pushed.ok()) << pushed.error().chain();
  EXPECT_EQ(pushed->summary,
            "Pushed topic to origin: branch 'topic' set up to track 'origin/topic'");
  twin_.git({"push", "-q", "-u", "origin", "topic"});

  EXPECT_EQ(git_in(bare_, {"rev-parse", "topic"}), id);
  EXPECT_EQ(work_.git({"config", "--get-regexp", R"(^branch\.topic\.)"}),
            twin_.git({"config", "--get-regexp", R"(^branch\.topic\.)"}));
  EXPECT_EQ(work_.git({"rev-parse", "--abbrev-ref", "topic@{upstream}"}), "origin/topic\n");
  EXPECT_EQ(refs(work_.path(), "refs/remotes"), refs(twin_.path(), "refs/remotes"));
}

TEST_F(RemoteOptionsHttpTest, PushTagsSendsEveryTagLikeGitPushTags) {
  both({"tag", "v1"});
  both({"tag", "-a", "v2", "-m", "release two"});
  auto pushed = gitclient::push_tags_report(work_.str(), "origin");
  ASSERT_TRUE(pushed.ok()) << pushed.error().chain();
  EXPECT_EQ(pushed->summary, "Pushed tags to origin: 2 tags");
  twin_.git({"push", "-q", "--tags", "origin"});
  EXPECT_EQ(refs(bare_, "refs/tags"), refs(twin_bare_, "refs/tags"));
  EXPECT_EQ(refs(bare_, "refs/tags", true), refs(work_.path(), "refs/tags", true));
}

TEST_F(RemoteOptionsHttpTest, ForcePushWithLeaseAfterAmendAndRefusedWhenTheServerMoved) {
  // An amend rewrote the pushed commit: a plain push is refused, and the
  // force push is warranted.
  both({"commit", "-q", "--amend", "-m", "initial, amended"});
  ASSERT_FALSE(gitclient::push_report(work_.str(), std::nullopt).ok());
  auto warranted = gitclient::force_push_warranted(work_.str(), std::nullopt);
  ASSERT_TRUE(warranted.ok());
  EXPECT_EQ(*warranted, std::optional<std::string>("origin"));

  auto forced = gitclient::force_push_report(work_.str(), std::nullopt);
  ASSERT_TRUE(forced.ok()) << forced.error().chain();
  twin_.git({"push", "-q", "--force-with-lease", "origin", "main"});
  EXPECT_EQ(git_in(bare_, {"rev-parse", "main"}), work_.head());
  EXPECT_EQ(git_in(twin_bare_, {"rev-parse", "main"}), twin_.head());
  EXPECT_EQ(trim(work_.git({"rev-parse", "origin/main"})), work_.head());
  EXPECT_EQ(*gitclient::force_push_warranted(work_.str(), std::nullopt), std::nullopt);

  // Someone else pushed since the last fetch: the lease is stale and both
  // refuse, the server keeping its commit.
  const std::string theirs = commit_on_server(bare_, "x.txt", "x\n", "elsewhere");
  commit_on_server(twin_bare_, "x.txt", "x\n", "elsewhere");
  both({"commit", "-q", "--amend", "-m", "amended again"});
  auto stale = gitclient::force_push_report(work_.str(), std::nullopt);
  ASSERT_FALSE(stale.ok());
  EXPECT_EQ(stale.error().chain(),
            "git push --force-with-lease origin main: ! [rejected] main -> main (stale info)");
  const RunResult git = run({"git", "push", "--force-with-lease", "origin", "main"}, twin_.path());
  EXPECT_NE(git.status, 0);
  EXPECT_NE(git.err.find("(stale info)"), std::string::npos) << git.err;
  EXPECT_EQ(git_in(bare_, {"rev-parse", "main"}), theirs);
}

TEST_F(RemoteOptionsHttpTest, FetchPruneDeletesTrackingBranchesGoneOnTheServerLikeGit) {
  git_in(bare_, {"branch", "gone", "main"});
  git_in(twin_bare_, {"branch", "gone", "main"});
  work_.git({"fetch", "-q", "origin"});
  twin_.git({"fetch", "-q", "origin"});
  git_in(bare_, {"branch", "-D", "gone"});
  git_in(twin_bare_, {"branch", "-D", "gone"});

  // Without prune the stale one stays, as with git fetch.
  ASSERT_TRUE(gitclient::fetch_report(work_.str(), "origin").ok());
  EXPECT_NE(refs(work_.path(), "refs/remotes").find("origin/gone"), std::string::npos);
  auto pruned = gitclient::fetch_report(work_.str(), "origin", true);
  ASSERT_TRUE(pruned.ok()) << pruned.error().chain();
  EXPECT_EQ(pruned->summary, "Fetched origin: pruned 1 deleted branch");
  twin_.git({"fetch", "-q", "--prune", "origin"});
  EXPECT_EQ(refs(work_.path(), "refs/remotes"), refs(twin_.path(), "refs/remotes"));
}

TEST_F(RemoteOptionsHttpTest, FetchAllFetchesEveryRemote) {
  work_.git({"remote", "add", "second", server_.url("twin.git")});
  const std::string there = commit_on_server(twin_bare_, "s.txt", "s\n", "on second");
  auto fetched = gitclient::fetch_all_report(work_.str(), false);
  ASSERT_TRUE(fetched.ok()) << fetched.error().chain();
  EXPECT_EQ(fetched->summary, "Fetched origin: no new commits; Fetched second: new branch main");
  EXPECT_EQ(trim(work_.git({"rev-parse", "second/main"})), there);
}

}  // namespace
