/*
 * Checks whether an index path is marked skip-worktree, so that its working-tree deletion can be
 * hidden and changes to it refused.
 */
#include "engine/skip_worktree.h"

namespace gitclient {

bool is_skip_worktree(git_index* index, const char* path) {
  if (index == nullptr || path == nullptr) return false;
  // Only stage 0 is checked, so conflict stages 1–3 never count.
  const git_index_entry* entry = git_index_get_bypath(index, path, 0);
  return entry != nullptr && (entry->flags_extended & GIT_INDEX_ENTRY_SKIP_WORKTREE) != 0;
}

bool is_skipped_deletion(git_index* index, const git_diff_delta* index_to_workdir) {
  // old_file is the index side of the delta, the path that exists in the index.
  if (index_to_workdir == nullptr || index_to_workdir->status != GIT_DELTA_DELETED) return false;
  return is_skip_worktree(index, index_to_workdir->old_file.path);
}

Status refuse_skip_worktree(git_index* index, const std::string& file, const std::string& context) {
  // A default Status means success.
  if (!is_skip_worktree(index, file.c_str())) return {};
  return Error::wrap(context,
                     Error(file + " is outside of your sparse-checkout definition, so will not "
                                  "be updated in the index"));
}

}  // namespace gitclient
