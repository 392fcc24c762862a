// Saving, applying, popping and dropping stashes.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "engine/snapshot.h"
#include "support/result.h"

namespace gitclient {

// Stashes the staged and unstaged changes of tracked files (untracked and
// ignored files stay in place) with `message`, or "WIP" when it is blank,
// and returns the stash commit's seven-character short id.
Result<std::string> save_stash(const std::string& repo_path, const std::string& message);

// Like save_stash; with `include_untracked` the untracked files are stashed
// too and removed from the working tree, as `git stash push -u` does.
Result<std::string> save_stash(const std::string& repo_path, const std::string& message,
                               bool include_untracked);

// Applies stash `index` (0 the newest) and keeps it in the stash list, as
// `git stash apply` does: the stash's changes are merged into the tree of
// the index, staged changes included, and written to the working tree; the
// index keeps what was staged, files new to it are staged, the rest of the
// stash's changes stay unstaged, and its untracked files come back
// untracked. Refused without touching anything while conflicts exist, when
// a file it writes has local changes ("your local changes to ... would be
// overwritten"), when one of its untracked files is already there, and when
// its changes conflict with the current ones or commits (where git would
// write conflict markers).
Status apply_stash(const std::string& repo_path, std::size_t index);

// Applies stash `index` like apply_stash and, once it applied, drops it, as
// `git stash pop` does; a refused apply drops nothing. Returns the full id of
// the dropped stash commit.
Result<std::string> pop_stash(const std::string& repo_path, std::size_t index);

// Removes stash `index` from the stash list, as `git stash drop`; returns
// the full id of the dropped stash commit.
Result<std::string> drop_stash(const std::string& repo_path, std::size_t index);

// The changes stash `index` holds, as `git stash show -p --include-untracked`
// shows them: its working tree against its base commit and the untracked
// files it took along, one FileDiff per file, in path order.
Result<std::vector<FileDiff>> stash_diffs(const std::string& repo_path, std::size_t index);

}  // namespace gitclient
