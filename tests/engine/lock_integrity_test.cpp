// Index and reference locks: parallel stages from several processes (the
// engine in forked children and git itself) never lose a change reported as
// staged, and a checkout blocked by a lock or by a branch checked out in
// another worktree writes nothing.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "diff/line_selection.h"
#include "engine/branch_ops.h"
#include "engine/index_ops.h"
#include "engine/line_ops.h"
#include "support/repo_fixture.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::TestRepo;

constexpr int kEngineStagers = 6;
constexpr int kGitStagers = 2;
constexpr int kRounds = 4;
constexpr int kTries = 400;  // per process: retries while another holds the lock

// How an engine stager stages its file's one changed line.
enum class Staging { File = 0, Hunk = 1, Lines = 2 };

gitclient::Status stage_once(const std::string& repo, const std::string& file, Staging how) {
  switch (how) {
    case Staging::Hunk:
      return gitclient::stage_hunk(repo, file, 0);
    case Staging::Lines: {
      const auto lines = gitclient::parse_line_selection("-1,+1");
      if (!lines.ok()) return lines.error();
      return gitclient::stage_lines(repo, file, *lines, false);
    }
    case Staging::File:
      break;
  }
  return gitclient::stage_file(repo, file);
}

// Stages `file` with the engine (whole, as its one hunk or as its lines)
// until it reports success or a failure other than the held lock; exits 0
// on success.
[[noreturn]] void engine_stager(const std::string& repo, const std::string& file, Staging how) {
  for (int i = 0; i < kTries; ++i) {
    const gitclient::Status result = stage_once(repo, file, how);
    if (result.ok()) _exit(0);
    if (result.error().chain().find("index is locked") == std::string::npos) _exit(2);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  _exit(3);
}

// The same with `git add`, which fails while the lock is held.
[[noreturn]] void git_stager(const std::string& repo, const std::string& file) {
  for (int i = 0; i < kTries; ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      execlp("git", "git", "-C", repo.c_str(), "add", "--", file.c_str(),
             static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) _exit(4);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) _exit(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  _exit(3);
}

TEST(IndexLockConcurrency, ParallelStagesFromSeveralProcessesAllLand) {
  TestRepo repo;
  const int total = kEngineStagers + kGitStagers;
  for (int f = 0; f < total; ++f) repo.write("f" + std::to_string(f) + ".txt", "base\n");
  repo.git({"add", "-A"});
  repo.git({"commit", "-q", "-m", "base"});

  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string content = "round " + std::to_string(round) + "\n";
    for (int f = 0; f < total; ++f) repo.write("f" + std::to_string(f) + ".txt", content);
    std::vector<pid_t> children;
    for (int f = 0; f < total; ++f) {
      const std::string file = "f" + std::to_string(f) + ".txt";
      const pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        if (f < kEngineStagers) engine_stager(repo.str(), file, static_cast<Staging>(f % 3));
        git_stager(repo.str(), file);
      }
      children.push_back(pid);
    }
    for (const pid_t pid : children) {
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
          << "a stager gave up or failed: " << status;
    }
    EXPECT_FALSE(repo.exists(".git/index.lock"));
    // Every reported success is in the index: nothing left unstaged.
    EXPECT_EQ(repo.git({"diff", "--name-only"}), "");
  }
}

// A held lock refuses, removes nothing of the other process's, and the
// index stays as it was.
TEST(IndexLockConcurrency, HeldLockRefusesAndStaysInPlace) {
  TestRepo repo;
  repo.write("a.txt", "a\n");
  repo.git({"add", "-A"});
  repo.git({"commit", "-q", "-m", "base"});
  repo.write("a.txt", "changed\n");
  std::ofstream(repo.path() / ".git" / "index.lock") << "held";
  const std::string index_before = testing_support::read_bytes(repo.path() / ".git" / "index");
  const gitclient::Status result = gitclient::stage_file(repo.str(), "a.txt");
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.error().chain().find("index is locked"), std::string::npos);
  EXPECT_EQ(testing_support::read_bytes(repo.path() / ".git" / "index.lock"), "held");
  EXPECT_EQ(testing_support::read_bytes(repo.path() / ".git" / "index"), index_before);
}

// main and other differ in a.txt; other.txt exists only on other.
void two_branches(TestRepo& repo) {
  repo.write("a.txt", "a main\n");
  repo.git({"add", "-A"});
  repo.git({"commit", "-q", "-m", "base"});
  repo.git({"branch", "other"});
  repo.git({"checkout", "-q", "other"});
  repo.write("a.txt", "a other\n");
  repo.write("other.txt", "o\n");
  repo.git({"add", "-A"});
  repo.git({"commit", "-q", "-m", "other"});
  repo.git({"checkout", "-q", "main"});
}

TEST(CheckoutLocks, HeldHeadLockRefusesBeforeWritingAnyFile) {
  TestRepo ours;
  two_branches(ours);
  std::ofstream(ours.path() / ".git" / "HEAD.lock") << "";
  const std::string before = ours.settled_fingerprint();
  const auto result = gitclient::checkout_branch(ours.str(), "other");
  ASSERT_FALSE(result.ok()) << "checked out over a held HEAD.lock";
  EXPECT_EQ(result.error().text(), "checkout other");
  EXPECT_NE(result.error().chain().find("HEAD.lock"), std::string::npos) << result.error().chain();
  EXPECT_FALSE(ours.exists("other.txt"));
  EXPECT_EQ(ours.read("a.txt"), "a main\n");
  EXPECT_EQ(ours.state_fingerprint(), before);
  EXPECT_TRUE(fs::exists(ours.path() / ".git" / "HEAD.lock"));
  EXPECT_NE(ours.git_result({"checkout", "-q", "other"}).status, 0) << "git switched";
}

TEST(CheckoutLocks, BranchCheckedOutInAnotherWorktreeIsRefusedLikeGit) {
  TestRepo ours;
  two_branches(ours);
  TempDir parent("gc-linked");
  const fs::path linked = parent.path() / "wt";
  ours.git({"worktree", "add", "-q", linked.string(), "other"});
  const std::string before = ours.settled_fingerprint();
  const auto result = gitclient::checkout_branch(ours.str(), "other");
  ASSERT_FALSE(result.ok());
  const std::string expected =
      "'other' is already checked out at '" + fs::canonical(linked).string() + "'";
  EXPECT_EQ(result.error().text(), "checkout other");
  EXPECT_NE(result.error().chain().find(expected), std::string::npos) << result.error().chain();
  EXPECT_FALSE(ours.exists("other.txt"));
  EXPECT_EQ(ours.state_fingerprint(), before);
  const auto git = ours.git_result({"checkout", "-q", "other"});
  EXPECT_NE(git.status, 0);
  EXPECT_NE(git.err.find(expected), std::string::npos) << git.err;
}

}  // namespace
