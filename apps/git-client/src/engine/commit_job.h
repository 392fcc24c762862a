// A commit made on a thread of its own ("git-commit"): its hooks and signer
// may take their time without holding up the window, and can be stopped.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "engine/commit_ops.h"
#include "support/result.h"

namespace gitclient {

class CommitTask {
 public:
  // Starts `commit(repo_path, message, options)` on the "git-commit" thread;
  // options.cancel is replaced by the task's own. Fails with the system's
  // error text when no thread can be created.
  static Result<std::unique_ptr<CommitTask>> start(std::string repo_path, std::string message,
                                                   CommitOptions options);

  // Stops a commit still running (as cancel does) and waits for its thread.
  ~CommitTask();
  CommitTask(const CommitTask&) = delete;
  CommitTask& operator=(const CommitTask&) = delete;

  // Asks the commit to stop: a running hook or signer is killed with its
  // process group, and the commit is not made unless it already was.
  void cancel();
  bool cancel_requested() const;

  // The commit's outcome (the new commit's short id, or why it failed) once
  // it has ended; taken by the first call. Nothing while it runs.
  std::optional<Result<std::string>> take_outcome();

 private:
  struct Shared {
    std::atomic<bool> cancel{false};
    std::mutex mutex;
    std::optional<Result<std::string>> outcome;
  };
  CommitTask() = default;
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

// Whether a commit with `skip_hooks` would run any of the repository's
// commit hooks (pre-commit, prepare-commit-msg, commit-msg, post-commit).
bool commit_runs_hooks(const std::string& repo_path, bool skip_hooks);

}  // namespace gitclient
