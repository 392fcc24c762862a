// Index entries git does not look for in the working tree: those marked
// skip-worktree, as sparse checkout marks every file outside its cone.
// libgit2 1.5's status and working-tree diff report such an entry that is
// absent from the working tree as deleted; git shows nothing for it, and
// `git add -A` never stages its deletion.
#pragma once

#include <git2.h>

#include <string>

#include "support/result.h"

namespace gitclient {

// Whether `path` has a stage-0 index entry marked skip-worktree.
bool is_skip_worktree(git_index* index, const char* path);

// Whether a working-tree delta (index side old_file) is only libgit2's view
// of a skip-worktree entry: a deletion of such an entry.
bool is_skipped_deletion(git_index* index, const git_diff_delta* index_to_workdir);

// Fails with `context` when `file` is a skip-worktree entry: git add and
// git restore leave such a path alone and fail.
Status refuse_skip_worktree(git_index* index, const std::string& file, const std::string& context);

}  // namespace gitclient
