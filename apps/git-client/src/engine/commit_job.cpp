/*
 * Runs commit() on a thread of its own and hands its result back through a block both sides share.
 * The task and the thread each hold that Shared block by shared_ptr, so the atomic cancel flag
 * that commit() and its hooks read stays valid for as long as either uses it. start points
 * options.cancel at that flag, the thread stores its outcome under the mutex, and take_outcome
 * moves it out and joins. commit_runs_hooks answers separately whether any commit hook would run.
 */
#include "engine/commit_job.h"

#include <pthread.h>

#include <system_error>

#include "engine/commit_hooks.h"
#include "engine/repository.h"

namespace gitclient {

Result<std::unique_ptr<CommitTask>> CommitTask::start(std::string repo_path, std::string message,
                                                      CommitOptions options) {
  // The shared block must exist before options.cancel is pointed into it and before the thread
  // copies those options.
  std::unique_ptr<CommitTask> task(new CommitTask());
  task->shared_ = std::make_shared<Shared>();
  options.cancel = &task->shared_->cancel;
  try {
    task->thread_ = std::thread([shared = task->shared_, repo_path = std::move(repo_path),
                                 message = std::move(message), options]() {
      pthread_setname_np(pthread_self(), "git-commit");
      // A std::exception from commit() becomes an error outcome, so the window gets an answer
      // instead of the thread ending without one.
      Result<std::string> result = Error("the commit stopped unexpectedly");
      try {
        result = commit(repo_path, message, options);
      } catch (const std::exception& e) {
        result = Error(std::string("the commit stopped unexpectedly: ") + e.what());
      }
      const std::lock_guard<std::mutex> hold(shared->mutex);
      shared->outcome = std::move(result);
    });
  } catch (const std::system_error& e) {
    return Error(e.code().message());
  }
  return task;
}

// Cancelling before the join makes a running hook or signer get killed instead of being waited on
// for up to its time limit.
CommitTask::~CommitTask() {
  if (!thread_.joinable()) return;
  cancel();
  thread_.join();
}

void CommitTask::cancel() {
  shared_->cancel.store(true);
}

bool CommitTask::cancel_requested() const {
  return shared_->cancel.load();
}

std::optional<Result<std::string>> CommitTask::take_outcome() {
  std::optional<Result<std::string>> out;
  {
    const std::lock_guard<std::mutex> hold(shared_->mutex);
    // Swapping leaves the shared outcome empty, so only the first call after the commit ends
    // returns it.
    out.swap(shared_->outcome);
  }
  // The thread has nothing left to do once its outcome is there.
  if (out && thread_.joinable()) thread_.join();
  return out;
}

// A repository that cannot be opened counts as running no hooks. skip_hooks leaves out only
// pre-commit and commit-msg, matching commit(), where prepare-commit-msg and post-commit run
// regardless.
bool commit_runs_hooks(const std::string& repo_path, bool skip_hooks) {
  auto repo = open_repository(repo_path);
  if (!repo.ok()) return false;
  for (const char* name : {"pre-commit", "prepare-commit-msg", "commit-msg", "post-commit"}) {
    const bool skipped = skip_hooks && (std::string_view(name) == "pre-commit" ||
                                        std::string_view(name) == "commit-msg");
    if (!skipped && find_hook(repo->get(), name)) return true;
  }
  return false;
}

}  // namespace gitclient
