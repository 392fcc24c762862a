// Moving the working tree and the index from HEAD's tree to another one, as
// `git checkout BRANCH` and a fast-forward do, looking only at the paths
// where the two trees differ.
//
// libgit2 1.5's git_checkout_tree compares the whole working tree with the
// target (a stat of every tracked file and a readlink of most); git looks
// only at what differs between the trees and at the index entries of those
// paths. A tree-to-tree diff finds those paths without touching the working
// tree, and the checkout is limited to them.
#pragma once

#include <git2.h>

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

// Checks out `target` over the locked index for the switched paths only,
// with `options` (their strategy and notification callback) as given. The
// index is changed in memory; the caller's IndexLock writes it. Returns
// libgit2's code; nothing is done when no path differs.
int checkout_switched_paths(git_repository* repo, const IndexLock& lock, git_object* target,
                            const TreeSwitch& change, git_checkout_options options);

// The switch from HEAD's tree to `target` with both checks above done.
// `operation` names the command in the staged-change refusal ("checkout",
// "merge"), `smudge_context` wraps a failing smudge filter.
Result<TreeSwitch> plan_tree_switch(git_repository* repo, git_index* index, git_tree* target,
                                    const std::string& context, const std::string& operation,
                                    const std::string& smudge_context);

}  // namespace gitclient
