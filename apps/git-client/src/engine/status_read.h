// One status read of the whole working tree (HEAD against the index, the
// index against the working tree, untracked files recursed, renames on both
// sides), on one thread or split over several. Large working trees are read
// in slices of literal paths, each on a thread with a repository handle of
// its own; the entries come back exactly as one git_status_list_new call
// over the whole tree gives them, in its order.
#pragma once

#include <git2.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/snapshot.h"
#include "support/git_handles.h"

namespace gitclient {

// The entries of one status read, in the order of a single call, and the
// handles and lists they point into.
struct StatusEntries {
  std::vector<RepositoryPtr> handles;  // the helpers' (freed after the lists)
  std::vector<StatusListPtr> lists;
  // Entries joined from two lists (a staged and a working-tree delta).
  std::vector<std::unique_ptr<git_status_entry>> paired;
  std::vector<const git_status_entry*> entries;
  std::size_t slices = 1;           // how many slices were read (1: one call)
  bool head_by_cache_tree = false;  // HEAD compared with the index through its cache tree
  bool worktree_by_stat = false;    // the working tree read of the suspects of its stat data
};

// The literal paths each slice reads: every name of the working tree, the
// index and HEAD's tree is under exactly one slice. Fewer than two slices
// (one call reads everything) for a small index, for an index with
// conflicts or intent-to-add entries, when case is ignored or diff.renames
// finds copies: there a split read could differ from a single one.
std::vector<std::vector<std::string>> plan_status_slices(git_repository* repo,
                                                         const StatusSplit& split);

// Whether an entry of `index` is only meant to be added (git add -N).
bool any_intent_to_add(git_index* index);
// Whether diff.renames is set to find copies: a copy's source can then be
// any changed file.
bool finds_copies(git_repository* repo);

// The three change lists of `repo` as load_snapshot reads them; of the
// literal paths `only` when given (read in one call).
std::optional<ChangeListsRead> read_change_lists_in(git_repository* repo, const StatusSplit& split,
                                                    const std::vector<std::string>* only = nullptr);

// The status of the repository `repo`; nothing when it cannot be read (a
// bare repository). Of the literal paths `only` when given, in one call.
// When rename candidates of one side lie in several
// slices, they (with those of the other side) are read again together in a
// call of their own; a slice that fails sends the read back to one call.
std::optional<StatusEntries> read_status_entries(git_repository* repo,
                                                 const StatusSplit& split = {},
                                                 const std::vector<std::string>* only = nullptr);

}  // namespace gitclient
