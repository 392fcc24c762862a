// The window's and the dispatcher's conflict operations: selecting a
// conflict, resolving it by a side or as edited, and aborting the merge,
// cherry-pick or revert in progress.
#include "app/git_client_app.h"
#include "engine/conflict_ops.h"

namespace gitclient {

void GitClientApp::select_conflict(std::size_t index) {
  if (index >= state_.snapshot.conflicts.size()) return;
  state_.selected_area.reset();
  state_.selected_index = 0;
  state_.selected_conflict = index;
  state_.diff_scroll = 0;
  state_.diff_hscroll = 0;
  state_.pending = PendingConfirmation::none();
}

void GitClientApp::take_conflict_side(std::size_t index, bool ours) {
  if (remote_busy() || !state_.root) return;
  const auto& conflicts = state_.snapshot.conflicts;
  if (index >= conflicts.size()) return;
  const std::string path = conflicts[index].path;
  finish(ours ? take_ours(*state_.root, path) : take_theirs(*state_.root, path));
}

void GitClientApp::mark_conflict_resolved(std::size_t index) {
  if (remote_busy() || !state_.root) return;
  const auto& conflicts = state_.snapshot.conflicts;
  if (index >= conflicts.size()) return;
  finish(mark_resolved(*state_.root, conflicts[index].path));
}

void GitClientApp::abort_operation() {
  if (remote_busy() || !state_.root) return;
  finish(abort_merge(*state_.root));
}

}  // namespace gitclient
