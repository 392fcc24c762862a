// The conflict state of a repository as libgit2 sees it: the conflicted
// paths of the index, the merge, cherry-pick, revert or rebase that stopped
// half-way, and the refusal of operations that must wait for the conflicts
// to be resolved. Used by the snapshot loader and the repository operations.
#pragma once

#include <git2.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "engine/conflict_ops.h"
#include "engine/snapshot.h"
#include "support/result.h"

namespace gitclient {

// The largest working file whose text the conflict view is given.
inline constexpr std::size_t CONFLICT_VIEW_LIMIT = 2 * 1024 * 1024;

// The kind of a conflict from the stages present (null where absent).
ConflictKind conflict_kind_of(const git_index_entry* ancestor, const git_index_entry* ours,
                              const git_index_entry* theirs);

// Appends one entry per conflicted path of the index (in index order) to
// `snapshot.conflicts`, each with its working file's text.
void read_conflicts(git_repository* repo, RepoSnapshot& snapshot);

// The operation in progress, from the state files in the repository's
// directory (MERGE_HEAD and MERGE_MSG, CHERRY_PICK_HEAD, REVERT_HEAD,
// rebase-merge or rebase-apply).
OperationInProgress read_operation_in_progress(git_repository* repo);

// Whether a leading directory of `path` (relative to the working directory
// `workdir`, which ends in "/") is a symbolic link: the file then lies
// outside the working tree, and git neither reads nor removes it there.
bool beyond_symlink(const std::string& workdir, const std::string& path);

// The number of paths with index entries at stages 1 to 3.
std::size_t conflicted_path_count(git_index* index);

// After a commit that concludes a cherry-pick or revert stopped by a
// conflict: removes CHERRY_PICK_HEAD or REVERT_HEAD and MERGE_MSG, as git
// commit does (a sequence of several picks keeps its sequencer directory).
void forget_concluded_pick(git_repository* repo);

// Fails with resolve_first_text while the repository's index has conflicts.
Status refuse_while_conflicted(git_repository* repo, std::string_view doing);

}  // namespace gitclient
