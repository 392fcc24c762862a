// The commit area's switches and the undo link, driven through the window
// and through dispatch, cross-checked with git.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app_fixture.h"
#include "window_driver.h"

namespace gitclient {
namespace {

using testing::change;
using testing::WindowDriver;
using testing_support::run;
using testing_support::TempDir;
using testing_support::TestRepo;
using testing_support::trim_newlines;
using Kind = shell::DispatchOutcome::Kind;

std::string status_text(const WindowDriver& w) {
  const shell::AccessNode* status = w.control("git.status");
  return status == nullptr ? std::string() : status->name;
}

void write_hook(const TestRepo& repo, const std::string& name, const std::string& body) {
  repo.write(".git/hooks/" + name, "#!/bin/sh\n" + body);
  ::chmod((repo.path() / ".git/hooks" / name).c_str(), 0755);
}

TEST(CommitArea, AmendOnAPushedHeadWarnsAndNeedsASecondClick) {
  TempDir remote;
  run({"git", "init", "-q", "--bare", remote.str()});
  TestRepo repo;
  const std::string base = repo.commit_files({{"a.txt", "a\n"}}, "base");
  repo.commit_files({{"a.txt", "b\n"}}, "pushed words");
  repo.git({"remote", "add", "origin", remote.str()});
  repo.git({"push", "-q", "-u", "origin", "main"});
  const std::string pushed = repo.head();
  auto app = testing::app_for_repo(repo);
  ASSERT_TRUE(app);
  WindowDriver w(*app, 1280, 800);
  w.frame();

  w.click("git.changes.amend");
  w.frame();
  ASSERT_NE(w.control("git.changes.amend"), nullptr);
  EXPECT_TRUE(w.control("git.changes.amend")->selected);
  EXPECT_EQ(app->state().commit_input.text(), "pushed words");
  EXPECT_EQ(status_text(w),
            "This commit is already on origin/main; amending rewrites published history");

  app->state().commit_input.set_text("rewritten words");
  w.frame();
  w.click("git.changes.commit");
  w.frame();
  EXPECT_EQ(repo.head(), pushed) << "the first click only arms the commit button";
  EXPECT_EQ(w.control("git.changes.commit")->name, "Amend anyway");

  w.click("git.changes.commit");
  w.frame();
  EXPECT_NE(repo.head(), pushed);
  EXPECT_EQ(trim_newlines(repo.git({"rev-parse", "HEAD~1"})), base);
  EXPECT_EQ(repo.git({"log", "-1", "--format=%B"}), "rewritten words\n");
  EXPECT_FALSE(app->state().amend);
}

TEST(CommitArea, AnArmedAmendIsDroppedByAnyOtherClick) {
  TempDir remote;
  run({"git", "init", "-q", "--bare", remote.str()});
  TestRepo repo;
  repo.commit_files({{"a.txt", "a\n"}}, "base");
  repo.git({"remote", "add", "origin", remote.str()});
  repo.git({"push", "-q", "-u", "origin", "main"});
  const std::string pushed = repo.head();
  auto app = testing::app_for_repo(repo);
  WindowDriver w(*app, 1280, 800);
  w.frame();
  w.click("git.changes.amend");
  w.frame();
  w.click("git.changes.commit");
  w.frame();
  w.click("git.changes.skip-hooks");
  w.frame();
  w.click("git.changes.commit");
  w.frame();
  EXPECT_EQ(repo.head(), pushed) << "the second click after another one arms again";
}

TEST(CommitArea, AFailingHookShowsItsOutputAndSkipHooksCommits) {
  TestRepo repo;
  const std::string base = repo.commit_files({{"a.txt", "a\n"}}, "base");
  write_hook(repo, "pre-commit", "echo 'refusing: a.txt has tabs'\nexit 1\n");
  repo.write("a.txt", "b\n");
  repo.git({"add", "a.txt"});
  auto app = testing::app_for_repo(repo);
  WindowDriver w(*app, 1280, 800);
  w.frame();
  app->state().commit_input.set_text("change a");
  w.frame();
  w.click("git.changes.commit");
  w.frame();
  EXPECT_EQ(repo.head(), base);
  EXPECT_EQ(status_text(w), "the pre-commit hook failed (exit status 1): refusing: a.txt has tabs");

  w.click("git.changes.skip-hooks");
  w.frame();
  EXPECT_TRUE(w.control("git.changes.skip-hooks")->selected);
  w.click("git.changes.commit");
  w.frame();
  EXPECT_EQ(trim_newlines(repo.git({"rev-parse", "HEAD~1"})), base);
  EXPECT_EQ(repo.git({"log", "-1", "--format=%B"}), "change a\n");
}

TEST(CommitArea, SignToggleRunsTheSignerAndItsFailureStopsTheCommit) {
  TestRepo repo;
  const std::string base = repo.commit_files({{"a.txt", "a\n"}}, "base");
  // A signer that refuses, as gpg does for a key it does not have.
  repo.write("signer.sh", "#!/bin/sh\necho 'gpg: skipped \"x\": No secret key' >&2\nexit 2\n");
  ::chmod((repo.path() / "signer.sh").c_str(), 0755);
  repo.git({"config", "gpg.program", repo.str() + "/signer.sh"});
  repo.write("a.txt", "b\n");
  repo.git({"add", "a.txt"});
  auto app = testing::app_for_repo(repo);
  WindowDriver w(*app, 1280, 800);
  w.frame();
  w.click("git.changes.sign");
  app->state().commit_input.set_text("signed?");
  w.frame();
  w.click("git.changes.commit");
  w.frame();
  EXPECT_EQ(repo.head(), base);
  EXPECT_EQ(status_text(w),
            repo.str() + "/signer.sh failed to sign the data: gpg: skipped \"x\": No secret key");
  EXPECT_EQ(repo.git({"diff", "--cached", "--name-only"}), "a.txt\n");
}

TEST(CommitArea, UndoLinkAndDispatchMoveTheBranchBackKeepingChangesStaged) {
  TestRepo repo;
  const std::string base = repo.commit_files({{"a.txt", "a\n"}}, "base");
  repo.commit_files({{"a.txt", "b\n"}}, "second");
  auto app = testing::app_for_repo(repo);
  WindowDriver w(*app, 1280, 800);
  w.frame();
  w.click("git.changes.undo-commit");
  w.frame();
  EXPECT_EQ(repo.head(), base);
  EXPECT_EQ(repo.git({"status", "--porcelain"}), "M  a.txt\n");

  const auto refused = change(*app, R"("UndoCommit")");
  ASSERT_EQ(refused.kind, Kind::Failed);
  EXPECT_EQ(refused.error.message,
            "the last commit is the first commit of the branch; there is nothing to go back to");
  EXPECT_EQ(repo.head(), base);
}

TEST(CommitArea, AmendThroughDispatchKeepsOrReplacesTheMessage) {
  TestRepo repo;
  repo.commit_files({{"a.txt", "a\n"}}, "base");
  repo.commit_files({{"a.txt", "b\n"}}, "summary\n\nbody text\n");
  repo.write("c.txt", "c\n");
  repo.git({"add", "c.txt"});
  auto app = testing::app_for_repo(repo);
  ASSERT_EQ(change(*app, R"({"AmendCommit":{"message":""}})").kind, Kind::Ok);
  EXPECT_EQ(repo.git({"log", "-1", "--format=%B"}), "summary\n\nbody text\n\n");
  EXPECT_EQ(repo.git({"show", "--name-only", "--format=", "HEAD"}), "a.txt\nc.txt\n");
  ASSERT_EQ(change(*app, R"({"AmendCommit":{"message":"new words"}})").kind, Kind::Ok);
  EXPECT_EQ(repo.git({"log", "-1", "--format=%B"}), "new words\n");
  EXPECT_EQ(repo.git({"rev-list", "--count", "HEAD"}), "2\n");
}

TEST(CommitArea, MissingIdentityIsSetInTheRepositoryConfigOnlyAndDispatchKeepsFailing) {
  TestRepo repo;
  repo.commit_files({{"a.txt", "a\n"}}, "base");
  repo.git({"config", "--unset", "user.name"});
  repo.git({"config", "--unset", "user.email"});
  repo.write("a.txt", "b\n");
  repo.git({"add", "a.txt"});
  auto app = testing::app_for_repo(repo);
  ASSERT_TRUE(app);
  const auto refused = change(*app, R"({"Commit":{"message":"no identity"}})");
  ASSERT_EQ(refused.kind, Kind::Failed);
  EXPECT_EQ(refused.error.message,
            "no committer identity — set user.name and user.email: config value 'user.name' was "
            "not found");

  WindowDriver w(*app, 1280, 800);
  w.frame();
  ASSERT_NE(w.control("git.identity-name"), nullptr);
  ASSERT_NE(w.control("git.identity-email"), nullptr);
  app->state().identity_name_input.set_text("Ada Lovelace");
  app->state().identity_email_input.set_text("ada@example.com");
  w.frame();
  w.click("git.identity-save");
  w.frame();
  EXPECT_EQ(repo.git({"config", "--local", "user.name"}), "Ada Lovelace\n");
  EXPECT_EQ(repo.git({"config", "--local", "user.email"}), "ada@example.com\n");
  EXPECT_FALSE(std::filesystem::exists(std::string(std::getenv("HOME")) + "/.gitconfig"));
  EXPECT_EQ(repo.git_result({"config", "--global", "user.name"}).out, "");
  EXPECT_EQ(w.control("git.identity-name"), nullptr) << "the fields go once the identity is set";

  app->state().commit_input.set_text("with identity");
  w.frame();
  w.click("git.changes.commit");
  EXPECT_EQ(repo.git({"log", "-1", "--format=%an <%ae>|%s"}),
            "Ada Lovelace <ada@example.com>|with identity\n");
}

}  // namespace
}  // namespace gitclient
