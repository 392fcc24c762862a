// The window's and the dispatcher's rebase operations: rebasing the current
// branch onto another, running a todo list, and continuing, skipping or
// aborting the rebase in progress.
#include "app/git_client_app.h"
#include "engine/rebase_ops.h"

namespace gitclient {
namespace {

// What the status line says after a rebase step that succeeded: where it
// stopped, or that it is done.
std::string rebase_notice(const RepoSnapshot& snapshot, const std::string& done) {
  if (snapshot.in_progress.kind != OperationKind::Rebase) return done;
  if (!snapshot.conflicts.empty())
    return "Rebase stopped on conflicts: resolve them, then continue the rebase";
  return "Rebase stopped: amend the commit if you wish, then continue the rebase";
}

}  // namespace

void GitClientApp::rebase_onto_branch(const std::string& name) {
  if (remote_busy() || !state_.root) return;
  const Status result = rebase_onto(*state_.root, name);
  finish(result);
  if (result.ok()) state_.status_notice = rebase_notice(state_.snapshot, "Rebased onto " + name);
}

void GitClientApp::continue_rebase_now() {
  if (remote_busy() || !state_.root) return;
  const Status result = continue_rebase(*state_.root);
  finish(result);
  if (result.ok()) state_.status_notice = rebase_notice(state_.snapshot, "Rebase finished");
}

void GitClientApp::skip_rebase_commit_now() {
  if (remote_busy() || !state_.root) return;
  const Status result = skip_rebase_commit(*state_.root);
  finish(result);
  if (result.ok()) state_.status_notice = rebase_notice(state_.snapshot, "Rebase finished");
}

void GitClientApp::abort_rebase_now() {
  if (remote_busy() || !state_.root) return;
  const Status result = abort_rebase(*state_.root);
  finish(result);
  if (result.ok()) state_.status_notice = "Rebase aborted";
}

void GitClientApp::run_interactive_rebase(const std::string& base, const std::string& todo) {
  if (remote_busy() || !state_.root) return;
  const Status result = interactive_rebase(*state_.root, base, todo);
  finish(result);
  if (result.ok()) state_.status_notice = rebase_notice(state_.snapshot, "Rebase finished");
}

}  // namespace gitclient
