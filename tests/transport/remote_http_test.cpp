// Fetch, pull and push end to end against lighttpd + git http-backend,
// checked with the git command line on both sides.
#include <gtest/gtest.h>

#include "engine/remote_ops.h"
#include "http_test_support.h"

namespace {

using namespace http_test;
using gitclient::fetch;
using gitclient::pull;
using gitclient::push;

// Each test gets its own server, a bare project.git under it and a working repository that points
// at it. bare_ is built from server_.repos(), so server_ must stay declared before bare_, since
// members are constructed in declaration order.
class RemoteHttpTest : public ::testing::Test {
 protected:
  // The body runs after all three members exist, so seed_and_point can use work_ and the server
  // URL.
  RemoteHttpTest() : bare_(make_bare(server_.repos(), "project.git")) {
    seed_and_point(work_, bare_, server_.url("project.git"));
  }

  std::string server_head() const { return git_in(bare_, {"rev-parse", "main"}); }
  // The remote-tracking branch in the working repository, which a fetch or a successful push
  // moves; tests compare it with the server's own main.
  std::string tracking() const { return trim(work_.git({"rev-parse", "origin/main"})); }

  Lighttpd server_;
  fs::path bare_;
  TestRepo work_;
};

// Without a name, fetch resolves the remote itself and returns the name it used, here "origin";
// the second call passes the name explicitly.
TEST_F(RemoteHttpTest, FetchBringsNewCommitsIntoTheRemoteTrackingBranch) {
  const std::string before_head = work_.head();
  const std::string remote_commit = commit_on_server(bare_, "new.txt", "fresh\n", "server change");

  auto fetched = fetch(work_.str(), std::nullopt);
  ASSERT_TRUE(fetched.ok()) << fetched.error().chain();
  EXPECT_EQ(*fetched, "origin");
  EXPECT_EQ(tracking(), remote_commit);
  EXPECT_EQ(work_.head(), before_head);  // fetch never moves the branch
  // git agrees that the fetched objects are complete.
  EXPECT_EQ(work_.git_result({"fsck", "--no-dangling"}).status, 0);
  EXPECT_EQ(trim(work_.git({"show", "origin/main:new.txt"})), "fresh");

  // A second fetch in the same process reuses the registration.
  const std::string second = commit_on_server(bare_, "new.txt", "fresher\n", "second change");
  auto again = fetch(work_.str(), std::string("origin"));
  ASSERT_TRUE(again.ok()) << again.error().chain();
  EXPECT_EQ(tracking(), second);
}

// state_fingerprint is taken before and after, so any change the pull makes to branches or files
// makes the two differ.
TEST_F(RemoteHttpTest, PullWhenUpToDateChangesNothing) {
  const std::string before = work_.state_fingerprint();
  auto pulled = pull(work_.str(), std::nullopt);
  ASSERT_TRUE(pulled.ok()) << pulled.error().chain();
  EXPECT_EQ(work_.state_fingerprint(), before);
}

// The server's main is one commit ahead and the local branch has nothing of its own, so pull can
// move main without a merge, stay on the branch and update the files.
TEST_F(RemoteHttpTest, PullFastForwardsBranchAndWorkingTree) {
  const std::string remote_commit =
      commit_on_server(bare_, "src/lib.txt", "one\ntwo\nthree\n", "extend");

  auto pulled = pull(work_.str(), std::nullopt);
  ASSERT_TRUE(pulled.ok()) << pulled.error().chain();
  EXPECT_EQ(work_.head(), remote_commit);
  EXPECT_EQ(trim(work_.git({"symbolic-ref", "HEAD"})), "refs/heads/main");
  EXPECT_EQ(work_.read("src/lib.txt"), "one\ntwo\nthree\n");
  EXPECT_EQ(work_.git({"status", "--porcelain=v2"}), "");
  // The reflog message is part of what pull writes and is checked word for word.
  EXPECT_EQ(trim(work_.git({"reflog", "-1", "--format=%gs", "main"})), "pull: fast-forward");
}

// Both sides gain one commit on top of the seeded history, so neither contains the other; pull
// fetches first and only then refuses, which is why tracking moves but HEAD and the files do not.
TEST_F(RemoteHttpTest, PullRefusesDivergedHistoryAfterFetching) {
  const std::string remote_commit = commit_on_server(bare_, "server.txt", "s\n", "server side");
  const std::string local_commit = work_.commit_files({{"local.txt", "l\n"}}, "local side");

  auto pulled = pull(work_.str(), std::nullopt);
  ASSERT_FALSE(pulled.ok());
  EXPECT_EQ(pulled.error().text(), "non-fast-forward: main has diverged from its upstream");
  EXPECT_NE(pulled.error().chain().find("need to specify how to reconcile them"), std::string::npos)
      << pulled.error().chain();
  EXPECT_EQ(work_.head(), local_commit);
  EXPECT_EQ(tracking(), remote_commit);  // the fetch still happened
  EXPECT_FALSE(work_.exists("server.txt"));
}

TEST_F(RemoteHttpTest, PullBlockedByLocalChangesLeavesEverythingAsItWas) {
  commit_on_server(bare_, "README.md", "hello from the server\n", "server edits readme");
  work_.write("README.md", "my unsaved edit\n");
  // The server's commit is fetched with the git command line before the fingerprint is taken. The
  // pull's own fetch then finds nothing new, and the comparison tests only the refusal to check
  // out over the edit.
  work_.git({"fetch", "-q", bare_.string(), "+refs/heads/*:refs/remotes/origin/*"});
  const std::string before = work_.state_fingerprint();

  auto pulled = pull(work_.str(), std::nullopt);
  ASSERT_FALSE(pulled.ok());
  EXPECT_EQ(pulled.error().text(), "cannot pull over local changes");
  // rfind with position 0 matches only at the start, so this checks that the chain begins with the
  // short text, followed by a detail.
  EXPECT_EQ(pulled.error().chain().rfind("cannot pull over local changes: ", 0), 0u)
      << pulled.error().chain();
  EXPECT_EQ(work_.state_fingerprint(), before);
  EXPECT_EQ(work_.read("README.md"), "my unsaved edit\n");
}

TEST_F(RemoteHttpTest, PushSendsTheCurrentBranch) {
  const std::string local_commit = work_.commit_files({{"pushed.txt", "p\n"}}, "to push");

  auto pushed = push(work_.str(), std::nullopt);
  ASSERT_TRUE(pushed.ok()) << pushed.error().chain();
  EXPECT_EQ(server_head(), local_commit);
  EXPECT_EQ(git_in(bare_, {"show", "main:pushed.txt"}), "p");
  EXPECT_EQ(run({"git", "fsck", "--no-dangling"}, bare_).status, 0);
  EXPECT_EQ(tracking(), local_commit);
}

// The rejection is tested twice: first while the server's commit is unknown locally, then after a
// fetch makes it known but still not an ancestor. The error text differs between the two, and each
// case leaves the server's branch as it was.
TEST_F(RemoteHttpTest, PushOfNonFastForwardIsRejectedAndServerKeepsItsBranch) {
  const std::string remote_commit = commit_on_server(bare_, "server.txt", "s\n", "server side");
  work_.commit_files({{"local.txt", "l\n"}}, "local side");

  // The remote's commit is unknown here: libgit2 refuses before sending.
  auto pushed = push(work_.str(), std::nullopt);
  ASSERT_FALSE(pushed.ok());
  EXPECT_EQ(
      pushed.error().chain(),
      "git push origin main: cannot push because a reference that you are trying to update on "
      "the remote contains commits that are not present locally.; class=Reference(4); "
      "code=NotFastForward(-11)");
  EXPECT_EQ(server_head(), remote_commit);

  // Known but not an ancestor.
  work_.git({"fetch", "-q", bare_.string(), "+refs/heads/*:refs/remotes/origin/*"});
  auto again = push(work_.str(), std::nullopt);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().chain(),
            "git push origin main: cannot push non-fastforwardable reference; class=Reference(4); "
            "code=NotFastForward(-11)");
  EXPECT_EQ(server_head(), remote_commit);
}

TEST_F(RemoteHttpTest, ReferenceTheServerRejectsFailsThePush) {
  // A pre-receive hook that exits non-zero makes the server decline the whole push.
  // fs::permissions with owner_all replaces the mode so that the owner may run the script.
  write_file(bare_ / "hooks" / "pre-receive", "#!/bin/sh\nexit 1\n");
  fs::permissions(bare_ / "hooks" / "pre-receive", fs::perms::owner_all);
  const std::string before = server_head();
  work_.commit_files({{"local.txt", "l\n"}}, "declined");

  auto pushed = push(work_.str(), std::nullopt);
  ASSERT_FALSE(pushed.ok());
  EXPECT_EQ(pushed.error().chain(),
            "git push origin main: remote rejected refs/heads/main: pre-receive hook declined");
  EXPECT_EQ(server_head(), before);
}

// What the server's hook prints reaches the user after the rejection, one
// "remote: " line each, as git shows it.
TEST_F(RemoteHttpTest, HookLinesFollowTheRejection) {
  // One line goes to stdout and one to stderr; both are expected in the chain, in the order the
  // script prints them, each prefixed with "remote: ".
  write_file(bare_ / "hooks" / "pre-receive",
             "#!/bin/sh\necho 'checking policy'\necho 'no WIP commits allowed' >&2\nexit 1\n");
  fs::permissions(bare_ / "hooks" / "pre-receive", fs::perms::owner_all);
  const std::string before = server_head();
  work_.commit_files({{"local.txt", "l\n"}}, "WIP");

  auto pushed = push(work_.str(), std::nullopt);
  ASSERT_FALSE(pushed.ok());
  EXPECT_EQ(pushed.error().chain(),
            "git push origin main: remote rejected refs/heads/main: pre-receive hook declined\n"
            "remote: checking policy\n"
            "remote: no WIP commits allowed");
  EXPECT_EQ(server_head(), before);

  // The same unpushed commit is still local, so git's own push is declined too and must show the
  // same two hook lines, which ties the expected format to git's output.
  const RunResult git = run({"git", "push", "origin", "main"}, work_.path());
  EXPECT_NE(git.status, 0);
  EXPECT_NE(git.err.find("remote: checking policy"), std::string::npos) << git.err;
  EXPECT_NE(git.err.find("remote: no WIP commits allowed"), std::string::npos) << git.err;
}

// Each operation that succeeds says what it did in one line.
TEST_F(RemoteHttpTest, SuccessLinesSayWhatHappened) {
  // Right after seeding the server holds nothing new, so the first summary reports no new commits.
  auto quiet = gitclient::fetch_report(work_.str(), std::nullopt);
  ASSERT_TRUE(quiet.ok()) << quiet.error().chain();
  EXPECT_EQ(quiet->summary, "Fetched origin: no new commits");

  commit_on_server(bare_, "a.txt", "a\n", "a");
  commit_on_server(bare_, "b.txt", "b\n", "b");
  commit_on_server(bare_, "c.txt", "c\n", "c");
  auto fetched = gitclient::fetch_report(work_.str(), std::nullopt);
  ASSERT_TRUE(fetched.ok()) << fetched.error().chain();
  // Checking the count with git first confirms the number that the summary must repeat.
  EXPECT_EQ(trim(work_.git({"rev-list", "--count", "main..origin/main"})), "3");
  EXPECT_EQ(fetched->summary, "Fetched origin: 3 new commits on main");

  auto pulled = gitclient::pull_report(work_.str(), std::nullopt);
  ASSERT_TRUE(pulled.ok()) << pulled.error().chain();
  EXPECT_EQ(pulled->summary, "Pulled origin: 3 new commits on main");
  auto again = gitclient::pull_report(work_.str(), std::nullopt);
  ASSERT_TRUE(again.ok()) << again.error().chain();
  // The preceding pull already brought main level with origin/main, so this one reports it as up
  // to date.
  EXPECT_EQ(again->summary, "Pulled origin: main already up to date");

  work_.commit_files({{"mine.txt", "m\n"}}, "mine");
  auto pushed = gitclient::push_report(work_.str(), std::nullopt);
  ASSERT_TRUE(pushed.ok()) << pushed.error().chain();
  // A single commit is reported as "1 new commit", without the plural.
  EXPECT_EQ(pushed->summary, "Pushed main to origin: 1 new commit");
  EXPECT_EQ(server_head(), work_.head());

  // The new branch points at a commit the working repository already has, so the summary names the
  // branch rather than counting commits.
  git_in(bare_, {"branch", "topic", "main"});
  auto branch = gitclient::fetch_report(work_.str(), std::nullopt);
  ASSERT_TRUE(branch.ok()) << branch.error().chain();
  EXPECT_EQ(branch->summary, "Fetched origin: new branch topic");
}

TEST_F(RemoteHttpTest, PushFromDetachedHeadFailsBeforeAnyNetworkActivity) {
  // Detaching leaves HEAD on the same commit but on no branch, and push has no branch to name.
  work_.git({"checkout", "-q", "--detach"});
  auto pushed = push(work_.str(), std::nullopt);
  ASSERT_FALSE(pushed.ok());
  EXPECT_EQ(pushed.error().chain(), "not on a branch \xE2\x80\x94 cannot push");
}

TEST_F(RemoteHttpTest, PullWhoseFetchFailsReportsTheFetchChain) {
  // Nothing answers on loopback port 1, so the fetch fails to connect, as the expected text shows.
  work_.git({"remote", "set-url", "origin", "http://127.0.0.1:1/git/project.git"});
  const std::string before = work_.state_fingerprint();
  auto pulled = pull(work_.str(), std::nullopt);
  ASSERT_FALSE(pulled.ok());
  // libcurl's reason follows the step, as git shows it.
  EXPECT_EQ(masked(pulled.error().chain()),
            "git fetch origin: Git HTTP request failed: Failed to connect to 127.0.0.1 port 1 "
            "after N ms: Couldn't connect to server; class=Net(12)");
  // git's own fetch against the same URL must report the same libcurl reason, which ties the
  // expected wording to what git shows.
  const RunResult git = run({"git", "fetch", "origin"}, work_.path());
  EXPECT_NE(masked(git.err).find("Failed to connect to 127.0.0.1 port 1 after N ms: Couldn't "
                                 "connect to server"),
            std::string::npos)
      << git.err;
  // A fetch that failed to connect leaves branches, tracking refs and files unchanged.
  EXPECT_EQ(work_.state_fingerprint(), before);
}

}  // namespace
