// Moving the working tree and the index from HEAD's tree to another one, as
// `git checkout BRANCH` and a fast-forward do, looking only at the paths
// where the two trees differ.
//
// libgit2 1.5's git_checkout_tree compares the whole working tree with the
// target (a stat of every tracked file and a readlink of most); git looks
// only at what differs between the trees and at the index entries of those
// paths. A walk of both trees that skips subtrees with the same id finds
// those paths without touching the working tree, and the checkout is
// limited to them.
#pragma once

#include <git2.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/index_lock.h"
#include "support/git_handles.h"
#include "support/result.h"

namespace gitclient {

// HEAD's tree (none on an unborn branch) and every path a change between it
// and the target touches, in byte order.
struct TreeSwitch {
  TreePtr from;
  std::vector<std::string> paths;
  // Filled by plan_tree_switch. Of those paths, the ones checked out with
  // the caller's (safe) strategy: not those whose index entry already is
  // the target's, which git leaves alone with their working files. And the
  // unchanged tracked files missing from the working tree that the target
  // changes: libgit2 takes the missing file for a local change, git writes
  // the target's version.
  std::vector<std::string> checkout;
  std::vector<std::string> missing;
  // The switched entries marked skip-worktree: git keeps the mark on the
  // target's entry, libgit2 drops it.
  std::vector<std::string> skip_worktree;
};

// The switch from HEAD's tree to `target`.
Result<TreeSwitch> tree_switch_from_head(git_repository* repo, git_tree* target,
                                         const std::string& context);

// Like refuse_staged_overwrites (engine/staged_guard.h) for a switch already
// planned: fails when a switched path has staged content in `index` that
// matches neither side.
Status refuse_staged_switch(git_index* index, const TreeSwitch& change, git_tree* target,
                            const std::string& context, const std::string& operation);

// Fails with `context` when a file the switch writes would have to pass a
// required smudge filter that fails (see check_required_smudges).
Status check_switched_smudges(git_repository* repo, const TreeSwitch& change, git_tree* target,
                              const std::string& context);

// Checks out `target` over the locked index for the planned paths only,
// with `options` (their strategy and notification callback) as given, then
// writes the missing files and puts the skip-worktree marks back. The index
// is changed in memory; the caller's IndexLock writes it. Returns libgit2's
// code; nothing is done when no path differs.
int checkout_switched_paths(git_repository* repo, const IndexLock& lock, git_object* target,
                            const TreeSwitch& change, git_checkout_options options);

// The files the index does not know (ignored ones too) in a directory of
// the working tree where the target puts a file: git refuses to lose them.
// (libgit2 would remove the directory's tracked files before failing.)
std::vector<std::string> untracked_in_replaced_directories(git_repository* repo, git_index* index,
                                                           const TreeSwitch& change,
                                                           git_tree* target);

// The refusal when untracked files are in the way, naming them:
// "the untracked working tree files <paths> would be overwritten" in
// `context`.
Error untracked_files_refusal(const std::vector<std::string>& paths, const std::string& context);
using UntrackedRefusal = std::function<Error(const std::vector<std::string>& paths)>;

// The switch from HEAD's tree to `target` with the checks above done, and
// a refusal (`refuse_untracked`, untracked_files_refusal when empty) when
// it would lose untracked files: in a directory the target replaces, or a
// file the target removes that the index no longer has. `operation` names
// the command in the staged-change refusal ("checkout", "merge"),
// `smudge_context` wraps a failing smudge filter.
Result<TreeSwitch> plan_tree_switch(git_repository* repo, git_index* index, git_tree* target,
                                    const std::string& context, const std::string& operation,
                                    const std::string& smudge_context,
                                    const UntrackedRefusal& refuse_untracked = {});

}  // namespace gitclient
