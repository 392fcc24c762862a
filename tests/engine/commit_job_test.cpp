// Commits on the "git-commit" worker: a cancelled commit (also one whose
// task is dropped while its hook runs, as when the window closes) writes
// nothing, cross-checked with git.
#include "engine/commit_job.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "support/repo_fixture.h"

namespace {

using testing_support::TestRepo;

// Prepends a shebang to the body so the hook is a shell script, then sets mode 0755, since git
// runs a hook only when the file is executable.
void write_hook(const TestRepo& repo, const std::string& name, const std::string& body) {
  repo.write(".git/hooks/" + name, "#!/bin/sh\n" + body);
  ::chmod((repo.path() / ".git/hooks" / name).c_str(), 0755);
}

// Polls up to 1000 times, 10 ms apart, so it waits about ten seconds at most; the final check also
// catches a file that appears after the last sleep.
bool wait_for_file(const std::filesystem::path& path) {
  for (int i = 0; i < 1000 && !std::filesystem::exists(path); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return std::filesystem::exists(path);
}

TEST(CommitTask, DroppedWhileItsHookRunsStopsItAndCommitsNothing) {
  TestRepo repo;
  const std::string base = repo.commit_files({{"a.txt", "a\n"}}, "base");
  // The hook first creates a marker file so the test knows it started, then replaces the shell
  // with a 30-second sleep, which keeps the commit inside the hook while the task is dropped.
  write_hook(repo, "pre-commit", ": > .git/hook-started\nexec sleep 30\n");
  repo.write("a.txt", "b\n");
  repo.git({"add", "a.txt"});
  // Taken after staging, so the later comparison shows the dropped commit left the index and the
  // working tree exactly as they were.
  const std::string status = repo.git({"status", "--porcelain=v2"});
  // With this executable pre-commit hook present, passing false as the second argument reports
  // that hooks run, and passing true reports that they do not.
  EXPECT_TRUE(gitclient::commit_runs_hooks(repo.str(), false));
  EXPECT_FALSE(gitclient::commit_runs_hooks(repo.str(), true));
  {
    // The task lives only in this block; leaving the block destroys it while the hook still
    // sleeps, which is the drop named in the test.
    auto task = gitclient::CommitTask::start(repo.str(), "never", {});
    ASSERT_TRUE(task.ok()) << task.error().chain();
    ASSERT_TRUE(wait_for_file(repo.path() / ".git/hook-started"));
    // take_outcome does not wait: it is empty while the hook is still running.
    EXPECT_FALSE((*task)->take_outcome().has_value()) << "the hook still runs";
  }
  // Checked once the task is gone: HEAD is still base and git status is unchanged, so nothing was
  // committed and a.txt is still staged.
  EXPECT_EQ(repo.head(), base);
  EXPECT_EQ(repo.git({"status", "--porcelain=v2"}), status);
}

TEST(CommitTask, CancelledOutcomeAndNoCommitOnceCancelled) {
  TestRepo repo;
  const std::string base = repo.commit_files({{"a.txt", "a\n"}}, "base");
  write_hook(repo, "pre-commit", ": > .git/hook-started\nexec sleep 30\n");
  repo.write("a.txt", "b\n");
  repo.git({"add", "a.txt"});
  auto task = gitclient::CommitTask::start(repo.str(), "never", {});
  ASSERT_TRUE(task.ok());
  ASSERT_TRUE(wait_for_file(repo.path() / ".git/hook-started"));
  (*task)->cancel();
  // The request is visible right after cancel(), before the worker has stopped.
  EXPECT_TRUE((*task)->cancel_requested());
  std::optional<gitclient::Result<std::string>> outcome;
  // Polls for up to about 20 seconds, less than the hook's 30-second sleep, so an outcome here
  // shows the cancel ended the hook rather than the hook finishing on its own.
  for (int i = 0; i < 2000 && !outcome; ++i) {
    outcome = (*task)->take_outcome();
    if (!outcome) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(outcome.has_value());
  ASSERT_FALSE(outcome->ok());
  EXPECT_EQ(outcome->error().text(), "the pre-commit hook failed: it was cancelled");
  EXPECT_EQ(repo.head(), base);

  // Without hooks, a cancel that comes before the commit is written stops it.
  std::filesystem::remove(repo.path() / ".git/hooks/pre-commit");
  // The flag is set before commit is called, so the cancel arrives before anything could be
  // written; options.cancel points at this local, which outlives the call.
  std::atomic<bool> cancel{true};
  gitclient::CommitOptions options;
  options.cancel = &cancel;
  const auto refused = gitclient::commit(repo.str(), "never", options);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(), "the commit was cancelled; nothing was committed");
  EXPECT_EQ(repo.head(), base);
  // The refused commit leaves a.txt staged.
  EXPECT_EQ(repo.git({"diff", "--cached", "--name-only"}), "a.txt\n");
}

}  // namespace
