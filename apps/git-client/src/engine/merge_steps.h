// The steps merge, cherry-pick and revert share: the refusals before they
// change anything, bringing a merged index into the working tree, the state
// files git leaves when one stops on conflicts, and committing the result.
#pragma once

#include <git2.h>

#include <string>
#include <vector>

#include "support/git_handles.h"
#include "support/result.h"

namespace gitclient {

// Refuses, as git does, while a merge, cherry-pick, revert or rebase is in
// progress or the index holds conflicts; `doing` names what waits
// ("merging", "cherry-picking").
Status refuse_operation_in_progress(git_repository* repo, const std::string& doing);

// Refuses a merge, cherry-pick or revert over staged changes: git requires
// the index to match HEAD for these ("your local changes would be
// overwritten by {operation}"), naming the paths.
Status refuse_staged_changes(git_repository* repo, git_index* index, git_tree* head_tree,
                             const std::string& operation);

// The names the conflict markers carry: "<<<<<<< HEAD" and ">>>>>>> theirs".
struct ConflictLabels {
  std::string ours = "HEAD";
  std::string theirs;
};

// Writes `merged` (the result of a merge in memory, conflicts included) into
// the working tree and the index, with conflict markers in the files that
// conflict. Untouched paths keep their unstaged changes. Fails changing
// nothing when a file with local changes or an untracked file stands where
// the result writes, naming them as git does. Takes the index lock for the
// whole step.
Status apply_merged_index(git_repository* repo, git_index* merged, const ConflictLabels& labels,
                          const std::string& operation);

// Checks `tree` out as a fast-forward does (git read-tree -m -u): staged
// changes stay where the tree leaves their path alone, and anything in the
// way refuses it before a file is written. Takes the index lock.
Status apply_tree(git_repository* repo, git_tree* tree, const std::string& operation);

// The paths of `index` with conflict stages, each once, in index order.
std::vector<std::string> conflicted_paths(git_index* index);

// git's note after a message whose operation stopped on conflicts:
// "\n# Conflicts:\n#\tpath\n" for each path.
std::string conflicts_note(const std::vector<std::string>& paths);

// Writes `bytes` to the file `name` in the repository's git directory.
Status write_git_file(git_repository* repo, const std::string& name, const std::string& bytes);

// Commits the repository's index (as written by apply_merged_index) with
// `parents` (the first is HEAD's commit), moves what HEAD points at to it
// with `reflog` and returns the new commit's id. `author` null: the
// configured identity.
Result<git_oid> commit_index(git_repository* repo, const std::vector<const git_commit*>& parents,
                             const git_signature* author, const std::string& message,
                             const std::string& reflog);

// Moves what HEAD points at (its branch, or HEAD itself when detached) from
// `expected` to `id` with `reflog`.
Status move_head_to(git_repository* repo, const git_oid& id, const git_oid& expected,
                    const std::string& reflog, const std::string& context);

// Records `id` in ORIG_HEAD, as git does before a merge or reset.
void write_orig_head(git_repository* repo, const git_oid& id);

// The configured identity (user.name, user.email), with git's advice when
// none is set.
Result<SignaturePtr> configured_signature(git_repository* repo);

// The commit's short id and subject as git labels it: "1a2b3c4 (subject)".
std::string commit_label(const git_commit* commit);

}  // namespace gitclient
