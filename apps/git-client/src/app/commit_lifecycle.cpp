// Commits from the window on the "git-commit" worker: one at a time, its
// hooks shown as running with a control that stops them, its outcome
// collected on the window's thread. Dispatched commits stay synchronous.
#include "app/git_client_app.h"

namespace gitclient {

bool GitClientApp::commit_busy() {
  if (!commit_task_) return false;
  state_.status_error = message(MSG_COMMIT_BUSY);
  return true;
}

void GitClientApp::start_commit_task(const std::string& commit_text, CommitOptions options,
                                     bool amend) {
  if (commit_busy() || !state_.root) return;
  const bool hooks = commit_runs_hooks(*state_.root, options.skip_hooks);
  auto task = CommitTask::start(*state_.root, commit_text, options);
  if (!task) {
    state_.status_error = task.error().text();
    return;
  }
  commit_task_ = std::move(*task);
  commit_task_amend_ = amend;
  state_.status_error.reset();
  state_.status_notice.reset();
  state_.commit_run =
      CommitRunDisplay{true, message(hooks ? MSG_COMMIT_RUNNING : MSG_COMMIT_WORKING),
                       message(MSG_COMMIT_CANCEL), message(MSG_COMMIT_CANCEL_NAME)};
  // The message the commit uses stays as it is (with its selection) until
  // the commit ends.
  state_.commit_input.set_disabled(true);
}

void GitClientApp::cancel_commit() {
  if (commit_task_) commit_task_->cancel();
}

void GitClientApp::poll_commit() {
  if (!commit_task_) return;
  std::optional<Result<std::string>> outcome = commit_task_->take_outcome();
  if (!outcome) return;
  const bool cancelled = commit_task_->cancel_requested();
  const bool amend = commit_task_amend_;
  commit_task_.reset();
  state_.commit_run = CommitRunDisplay{};
  state_.commit_input.set_disabled(false);
  if (!outcome->ok() && cancelled) {
    // Nothing was committed; the message and the selection stay. A hook
    // stopped half way may have changed the index: show what is there now.
    refresh();
    state_.status_error.reset();
    state_.status_notice = message(MSG_COMMIT_CANCELLED);
    return;
  }
  conclude_commit(std::move(*outcome), amend);
}

}  // namespace gitclient
