// The window's and the dispatcher's operations that bring work together:
// merging a branch, cherry-picking and reverting a commit, resetting the
// branch to a commit, and the pull choice after diverged branches.
#include <fstream>
#include <sstream>

#include "app/git_client_app.h"
#include "app/status_texts.h"
#include "engine/merge_ops.h"
#include "engine/pick_ops.h"
#include "engine/pull_reconcile.h"
#include "support/utf8.h"

namespace gitclient {
namespace {

// MERGE_MSG without git's comment lines ("# Conflicts:"), as a commit of it
// would be cleaned up; empty when there is none.
std::string prepared_message(const std::string& root) {
  std::ifstream in(root + "/.git/MERGE_MSG", std::ios::binary);
  if (!in) return {};
  std::string out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("#")) continue;
    out += line + "\n";
  }
  return std::string(trim_whitespace(out));
}

// The status line after a merge, cherry-pick or revert, in the catalogue's
// language ({subject}, {commit}, {count}).
std::string merge_step_text(const shell::I18nManager& catalogue, const MergeOutcome& outcome) {
  const bool merge = outcome.step == MergeStep::Merge;
  const bool revert = outcome.step == MergeStep::Revert;
  const shell::MessageArgs args = {{"subject", outcome.subject}, {"commit", outcome.commit}};
  switch (outcome.result) {
    case MergeResult::UpToDate:
      return catalogue.lookup("git-status-merge-up-to-date");
    case MergeResult::FastForward:
      return catalogue.format("git-status-merge-fast-forwarded", args);
    case MergeResult::Merged:
      return catalogue.format(merge    ? "git-status-merged"
                              : revert ? "git-status-reverted"
                                       : "git-status-cherry-picked",
                              args);
    case MergeResult::Conflicts:
      return catalogue.plural(merge    ? "git-status-merge-stopped"
                              : revert ? "git-status-revert-stopped"
                                       : "git-status-cherry-pick-stopped",
                              outcome.conflicts, {{"subject", outcome.subject}});
  }
  return outcome.summary;
}

}  // namespace

void GitClientApp::merge_branch_named(const std::string& name) {
  if (remote_busy() || !state_.root) return;
  state_.pending = PendingConfirmation::none();
  finish_merge_step(merge_branch(*state_.root, name));
}

void GitClientApp::cherry_pick_commit(const std::string& id, bool note) {
  if (remote_busy() || !state_.root) return;
  state_.pending = PendingConfirmation::none();
  finish_merge_step(cherry_pick(*state_.root, id, note));
}

void GitClientApp::revert_commit_id(const std::string& id) {
  if (remote_busy() || !state_.root) return;
  state_.pending = PendingConfirmation::none();
  finish_merge_step(revert_commit(*state_.root, id));
}

void GitClientApp::finish_merge_step(Result<MergeOutcome> outcome) {
  if (!outcome) {
    finish(std::move(outcome).error());
    return;
  }
  finish(Status{});
  state_.status_notice = merge_step_text(catalogue_, *outcome);
  if (outcome->result == MergeResult::Conflicts) {
    state_.commit_input.set_text(prepared_message(*state_.root));
    set_screen(Screen::Changes);
  }
}

void GitClientApp::reset_branch_to(const std::string& id, ResetMode mode, bool confirmed) {
  if (remote_busy() || !state_.root) return;
  if (mode == ResetMode::Hard && !confirmed) {
    // The first click arms the control; the second resets.
    state_.pending = PendingConfirmation::reset_hard(id);
    return;
  }
  state_.pending = PendingConfirmation::none();
  auto moved = reset_to(*state_.root, id, mode);
  if (!moved) {
    finish(std::move(moved).error());
    return;
  }
  finish(Status{});
  state_.status_notice =
      catalogue_.format(MSG_STATUS_RESET_TO, {{"id", *moved}, {"mode", reset_mode_name(mode)}});
}

void GitClientApp::choose_pull(bool rebase) {
  if (!state_.root) return;
  if (start_remote(rebase ? RemoteKind::PullRebase : RemoteKind::PullMerge, std::nullopt,
                   std::nullopt)) {
    return;  // the refusal is on the status line
  }
  state_.pull_choice.reset();
}

}  // namespace gitclient
