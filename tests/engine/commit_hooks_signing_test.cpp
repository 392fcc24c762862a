// Commits with hooks, signing, amend and undo, cross-checked with git.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "engine/commit_ops.h"
#include "support/repo_fixture.h"

namespace {

namespace fs = std::filesystem;
using testing_support::run;
using testing_support::TempDir;
using testing_support::TestRepo;
using testing_support::trim_newlines;

// Each hook is an sh script made executable, since git runs only hooks that have the executable
// bit.
void write_hook(const TestRepo& repo, const std::string& dir, const std::string& name,
                const std::string& body) {
  repo.write(dir + "/" + name, "#!/bin/sh\n" + body);
  ::chmod((repo.path() / dir / name).c_str(), 0755);
}

// rev's full message as git log prints it with %B.
std::string message_of(const TestRepo& repo, const std::string& rev) {
  return repo.git({"log", "-1", "--format=%B", rev});
}

TEST(CommitHooks, RunAsGitRunsThemAndCommitMsgRewritesTheMessage) {
  TestRepo repo;
  repo.commit_files({{"a.txt", "a\n"}}, "base");
  // Every hook records its arguments, directory and git's variables; the
  // commit-msg hook appends a trailer the commit must keep.
  const std::string record =
      "echo \"$(basename $0) $# [$1] [$2] $(pwd) $GIT_INDEX_FILE $GIT_EDITOR $GIT_AUTHOR_NAME\" "
      ">> \"$(git rev-parse --git-dir)/../hooks.log\"\n";
  // All four hooks share one recording script, so the order of lines in hooks.log is the order the
  // hooks ran.
  write_hook(repo, ".git/hooks", "pre-commit", record);
  write_hook(repo, ".git/hooks", "prepare-commit-msg", record);
  write_hook(repo, ".git/hooks", "commit-msg",
             record + "printf '\\nSigned-off-by: Hook\\n' >> \"$1\"\n");
  write_hook(repo, ".git/hooks", "post-commit", record);
  repo.write("a.txt", "b\n");
  repo.git({"add", "a.txt"});

  const auto id = gitclient::commit(repo.str(), "change a");
  ASSERT_TRUE(id.ok()) << id.error().chain();
  EXPECT_EQ(message_of(repo, "HEAD"), "change a\nSigned-off-by: Hook\n\n");
  const std::string top = repo.str();
  const std::string gitdir = top + "/.git";
  // pre-commit and post-commit get no arguments. prepare-commit-msg gets the message file and the
  // source word message, and commit-msg gets the message file alone. Every hook runs from the top
  // of the working tree, with GIT_INDEX_FILE at .git/index and GIT_EDITOR set to ":".
  EXPECT_EQ(repo.read("hooks.log"),
            "pre-commit 0 [] [] " + top + " " + gitdir + "/index : Test User\n" +
                "prepare-commit-msg 2 [" + gitdir + "/COMMIT_EDITMSG] [message] " + top + " " +
                gitdir + "/index : Test User\n" + "commit-msg 1 [" + gitdir +
                "/COMMIT_EDITMSG] [] " + top + " " + gitdir + "/index : Test User\n" +
                "post-commit 0 [] [] " + top + " " + gitdir + "/index : Test User\n");
}

TEST(CommitHooks, AFailingHookStopsTheCommitWithItsOutputAndSkippingHooksBypassesIt) {
  struct Case {
    const char* hook;
  };
  // Both hooks that can refuse a commit are tried, each in a fresh repository.
  for (const Case c : {Case{"pre-commit"}, Case{"commit-msg"}}) {
    SCOPED_TRACE(c.hook);
    TestRepo repo;
    // The hooks live where core.hooksPath says (relative to the top).
    repo.git({"config", "core.hooksPath", "my-hooks"});
    const std::string base = repo.commit_files({{"a.txt", "a\n"}}, "base");
    // The hook writes to stderr and exits with 3, and the error text must carry both.
    write_hook(repo, "my-hooks", c.hook, "echo 'lint: trailing space in a.txt' >&2\nexit 3\n");
    repo.write("a.txt", "b\n");
    repo.git({"add", "a.txt"});

    const auto refused = gitclient::commit(repo.str(), "change a");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().text(), std::string("the ") + c.hook +
                                          " hook failed (exit status 3): lint: trailing space "
                                          "in a.txt");
    // After the refusal, HEAD stays at base and a.txt's change is still staged.
    EXPECT_EQ(repo.head(), base);
    EXPECT_EQ(repo.git({"diff", "--cached", "--name-only"}), "a.txt\n");

    gitclient::CommitOptions skip;
    // With hooks skipped, the failing hook neither stops the commit nor adds to its message, and
    // the commit goes on top of base.
    skip.skip_hooks = true;
    const auto id = gitclient::commit(repo.str(), "change a", skip);
    ASSERT_TRUE(id.ok()) << id.error().chain();
    EXPECT_EQ(message_of(repo, "HEAD"), "change a\n");
    EXPECT_EQ(trim_newlines(repo.git({"rev-parse", "HEAD~1"})), base);
  }
}

TEST(CommitHooks, ACancelledHookIsStoppedAndNothingIsCommitted) {
  TestRepo repo;
  const std::string base = repo.commit_files({{"a.txt", "a\n"}}, "base");
  // The hook waits on a 30-second sleep, which is longer than the test allows.
  write_hook(repo, ".git/hooks", "pre-commit", "sleep 30 &\nwait\n");
  repo.write("a.txt", "b\n");
  repo.git({"add", "a.txt"});
  std::atomic<bool> cancel{false};
  // Another thread sets the cancel flag 300 ms into the commit.
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    cancel = true;
  });
  gitclient::CommitOptions options;
  options.cancel = &cancel;
  const auto started = std::chrono::steady_clock::now();
  const auto refused = gitclient::commit(repo.str(), "change a", options);
  canceller.join();
  // Returning within 20 seconds shows the hook was stopped rather than waited out.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(), "the pre-commit hook failed: it was cancelled");
  EXPECT_EQ(repo.head(), base);
}

TEST(Amend, ReplacesHeadKeepingAuthorAndParentsAndAnEmptyMessageKeepsHeads) {
  TestRepo repo;
  const std::string base = repo.commit_files({{"a.txt", "a\n"}}, "base");
  repo.write("a.txt", "b\n");
  repo.git({"add", "a.txt"});
  // The commit to amend is made under another author, so a kept author can be told apart from the
  // committer.
  repo.git({"-c", "user.name=Original Author", "-c", "user.email=orig@example.com", "commit", "-q",
            "-m", "first words"});
  const std::string old_head = repo.head();
  repo.write("b.txt", "new\n");
  repo.git({"add", "b.txt"});

  auto id = gitclient::commit(repo.str(), "better words", {.amend = true});
  ASSERT_TRUE(id.ok()) << id.error().chain();
  EXPECT_NE(repo.head(), old_head);
  EXPECT_EQ(trim_newlines(repo.git({"rev-parse", "HEAD~1"})), base);
  EXPECT_EQ(message_of(repo, "HEAD"), "better words\n");
  // The author stays that of the amended commit, while the committer is the test identity.
  EXPECT_EQ(trim_newlines(repo.git({"log", "-1", "--format=%an <%ae>|%cn <%ce>"})),
            "Original Author <orig@example.com>|Test User <test@example.com>");
  EXPECT_EQ(repo.git({"show", "--name-only", "--format=", "HEAD"}), "a.txt\nb.txt\n");
  // The reflog entry reads as git's own commit --amend writes it.
  EXPECT_EQ(trim_newlines(repo.git({"reflog", "-1", "--format=%gs"})),
            "commit (amend): better words");

  // An empty message on amend keeps the message already there. With nothing staged, the tree stays
  // the same too.
  id = gitclient::commit(repo.str(), "", {.amend = true});
  ASSERT_TRUE(id.ok()) << id.error().chain();
  EXPECT_EQ(message_of(repo, "HEAD"), "better words\n");
  // Nothing is left staged, unstaged or untracked.
  EXPECT_EQ(repo.git({"status", "--porcelain=v2"}), "");
}

TEST(Amend, PublishedUpstreamNamesTheUpstreamHoldingHead) {
  TempDir remote_dir;
  run({"git", "init", "-q", "--bare", remote_dir.str()});
  TestRepo repo;
  repo.commit_files({{"a.txt", "a\n"}}, "base");
  // With no remote there is no upstream, so there is no value.
  auto before = gitclient::published_upstream(repo.str());
  ASSERT_TRUE(before.ok());
  EXPECT_FALSE(before->has_value());
  repo.git({"remote", "add", "origin", remote_dir.str()});
  repo.git({"push", "-q", "-u", "origin", "main"});
  auto pushed = gitclient::published_upstream(repo.str());
  ASSERT_TRUE(pushed.ok());
  // After push -u, HEAD is the upstream's commit, and its short name is returned.
  EXPECT_EQ(pushed->value_or(""), "origin/main");
  repo.commit_files({{"a.txt", "c\n"}}, "local only");
  // A local commit the upstream does not hold makes the answer empty again.
  auto ahead = gitclient::published_upstream(repo.str());
  ASSERT_TRUE(ahead.ok());
  EXPECT_FALSE(ahead->has_value());
}

TEST(UndoCommit, MovesTheBranchBackKeepingTheChangesStagedAsResetSoft) {
  TestRepo repo;
  const std::string base = repo.commit_files({{"a.txt", "a\n"}}, "base");
  const std::string last = repo.commit_files({{"a.txt", "b\n"}, {"c.txt", "c\n"}}, "last");
  const auto undone = gitclient::undo_last_commit(repo.str());
  ASSERT_TRUE(undone.ok()) << undone.error().chain();
  // The undone commit's id comes back shortened to its first seven characters.
  EXPECT_EQ(*undone, last.substr(0, 7));
  EXPECT_EQ(repo.head(), base);
  // As with reset --soft, the undone commit's changes stay staged against base.
  EXPECT_EQ(repo.git({"diff", "--cached", "--name-status"}), "M\ta.txt\nA\tc.txt\n");
  // ORIG_HEAD and the reflog entry are the ones git's reset writes.
  EXPECT_EQ(trim_newlines(repo.git({"rev-parse", "ORIG_HEAD"})), last);
  EXPECT_EQ(trim_newlines(repo.git({"reflog", "-1", "--format=%gs"})), "reset: moving to HEAD~1");

  // The root commit has nothing to go back to (git: ambiguous HEAD~1).
  const auto root = gitclient::undo_last_commit(repo.str());
  // HEAD is now base, which has no parent.
  ASSERT_FALSE(root.ok());
  EXPECT_EQ(root.error().text(),
            "the last commit is the first commit of the branch; there is nothing to go back to");
  EXPECT_EQ(repo.head(), base);
}

TEST(UndoCommit, RefusesAMergeCommit) {
  TestRepo repo;
  repo.commit_files({{"a.txt", "a\n"}}, "base");
  repo.git({"checkout", "-q", "-b", "side"});
  repo.commit_files({{"b.txt", "b\n"}}, "side");
  repo.git({"checkout", "-q", "main"});
  repo.commit_files({{"c.txt", "c\n"}}, "main");
  // The branches touch different files, so the merge makes a merge commit without stopping.
  repo.git({"merge", "-q", "--no-edit", "side"});
  const std::string merge = repo.head();
  const auto refused = gitclient::undo_last_commit(repo.str());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(), "the last commit is a merge commit; undoing it is refused");
  EXPECT_EQ(repo.head(), merge);
}

TEST(Identity, IsWrittenToTheRepositoryConfigOnly) {
  TestRepo repo;
  ASSERT_TRUE(
      gitclient::set_repository_identity(repo.str(), " Ada Lovelace ", "ada@example.com").ok());
  EXPECT_EQ(repo.git({"config", "--local", "user.name"}), "Ada Lovelace\n");
  EXPECT_EQ(repo.git({"config", "--local", "user.email"}), "ada@example.com\n");
  // A name with a line break and an email of only a space are both refused.
  EXPECT_FALSE(gitclient::set_repository_identity(repo.str(), "x\ny", "a@b").ok());
  EXPECT_FALSE(gitclient::set_repository_identity(repo.str(), "x", " ").ok());
}

// A temporary GNUPGHOME with one key without passphrase, made by gpg.
class GpgHome {
 public:
  // The home directory is made private first, as gpg expects. The key has no passphrase and never
  // expires, so signing needs no prompt.
  GpgHome() {
    ::chmod(dir_.str().c_str(), 0700);
    const auto made =
        run({"gpg", "--homedir", dir_.str(), "--batch", "--passphrase", "", "--quick-gen-key",
             "Test User <test@example.com>", "ed25519", "sign", "never"});
    // ok_ records only whether gpg made the key, and the test checks it. GNUPGHOME is then set for
    // the whole process, so gpg started by the commits below uses this home.
    ok_ = made.status == 0;
    ::setenv("GNUPGHOME", dir_.str().c_str(), 1);
  }
  ~GpgHome() {
    // gpgconf --kill all stops the daemons gpg started for this home, and then GNUPGHOME is unset.
    run({"gpgconf", "--homedir", dir_.str(), "--kill", "all"});
    ::unsetenv("GNUPGHOME");
  }
  bool ok() const { return ok_; }

 private:
  // dir_ is declared before ok_, so the directory exists before the constructor body uses it.
  TempDir dir_{"gc-gpg"};
  bool ok_ = false;
};

TEST(Signing, OpenPgpSignatureIsAcceptedByGitVerifyCommitAndAnUnknownKeyStopsTheCommit) {
  GpgHome gpg;
  ASSERT_TRUE(gpg.ok());
  TestRepo repo;
  const std::string base = repo.commit_files({{"a.txt", "a\n"}}, "base");
  // commit.gpgSign makes the commit signed without asking for it in the options.
  repo.git({"config", "commit.gpgSign", "true"});
  repo.write("a.txt", "b\n");
  repo.git({"add", "a.txt"});
  const auto id = gitclient::commit(repo.str(), "signed change");
  ASSERT_TRUE(id.ok()) << id.error().chain();
  EXPECT_EQ(repo.git_result({"verify-commit", "HEAD"}).status, 0);
  // The commit object carries the signature in a gpgsig header, while the message stays free of
  // it.
  EXPECT_NE(repo.git({"cat-file", "-p", "HEAD"}).find("gpgsig -----BEGIN PGP SIGNATURE-----"),
            std::string::npos);
  EXPECT_EQ(message_of(repo, "HEAD"), "signed change\n");

  // A signing key gpg cannot find stops the commit with gpg's error, which names the key, and HEAD
  // stays where it was.
  repo.git({"config", "user.signingKey", "nobody@nowhere.invalid"});
  repo.write("a.txt", "c\n");
  repo.git({"add", "a.txt"});
  const std::string signed_head = repo.head();
  const auto refused = gitclient::commit(repo.str(), "unsigned change");
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(refused.error().text().starts_with("gpg failed to sign the data: "))
      << refused.error().text();
  EXPECT_NE(refused.error().text().find("nobody@nowhere.invalid"), std::string::npos)
      << refused.error().text();
  EXPECT_EQ(repo.head(), signed_head);
  (void)base;
}

TEST(Signing, SshSignatureOnAnAmendIsAcceptedByGitVerifyCommit) {
  TempDir keys("gc-ssh-keys");
  const std::string key = keys.str() + "/id_ed25519";
  // The key has no passphrase. The allowed signers file below lets verify-commit accept it for the
  // committer's email.
  ASSERT_EQ(run({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "test", "-f", key}).status,
            0);
  const std::string pub = trim_newlines(testing_support::read_bytes(key + ".pub"));
  testing_support::write_bytes(keys.path() / "allowed", "test@example.com " + pub + "\n");
  TestRepo repo;
  repo.commit_files({{"a.txt", "a\n"}}, "base");
  // With gpg.format set to ssh, signing goes through ssh-keygen using the key user.signingKey
  // names.
  repo.git({"config", "gpg.format", "ssh"});
  repo.git({"config", "user.signingKey", key + ".pub"});
  repo.git({"config", "gpg.ssh.allowedSignersFile", keys.str() + "/allowed"});
  repo.write("a.txt", "b\n");
  repo.git({"add", "a.txt"});
  ASSERT_TRUE(gitclient::commit(repo.str(), "first").ok());
  // sign = true signs this amend even though commit.gpgSign is not set.
  const auto id =
      gitclient::commit(repo.str(), "amended and signed", {.amend = true, .sign = true});
  ASSERT_TRUE(id.ok()) << id.error().chain();
  const auto verified = repo.git_result({"verify-commit", "HEAD"});
  EXPECT_EQ(verified.status, 0) << verified.err;
  EXPECT_NE(repo.git({"cat-file", "-p", "HEAD"}).find("gpgsig -----BEGIN SSH SIGNATURE-----"),
            std::string::npos);
  EXPECT_EQ(message_of(repo, "HEAD"), "amended and signed\n");

  // A key file that does not exist: ssh-keygen's own words stop the commit.
  repo.git({"config", "user.signingKey", keys.str() + "/missing.pub"});
  const std::string head = repo.head();
  const auto refused = gitclient::commit(repo.str(), "", {.amend = true, .sign = true});
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(refused.error().text().starts_with("ssh-keygen failed to sign the data: "))
      << refused.error().text();
  // HEAD stays at the signed amend.
  EXPECT_EQ(repo.head(), head);
}

}  // namespace
