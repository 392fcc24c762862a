/*
 * Reads the repository's index as it is on disk, finds the paths that differ between HEAD and
 * `target`, and passes both to refuse_staged_switch, which decides whether staged work would be
 * lost.
 */
#include "engine/staged_guard.h"

#include "engine/tree_switch.h"
#include "support/git_error.h"
#include "support/git_handles.h"

namespace gitclient {

Status refuse_staged_overwrites(git_repository* repo, git_tree* target, const std::string& context,
                                const std::string& operation) {
  git_index* index_raw = nullptr;
  if (const int rc = git_repository_index(&index_raw, repo); rc != 0)
    return libgit2_error(rc, context);
  IndexPtr index(index_raw);
  // With force off, this rereads the index only when its file changed on disk, so staged edits
  // made since the handle cached it are checked.
  if (const int rc = git_index_read(index.get(), false); rc != 0) return libgit2_error(rc, context);
  auto change = tree_switch_from_head(repo, target, context);
  if (!change.ok()) return std::move(change).error();
  return refuse_staged_switch(index.get(), *change, target, context, operation);
}

}  // namespace gitclient
