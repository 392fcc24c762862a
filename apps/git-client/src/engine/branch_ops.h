// Creating, checking out and deleting branches.
#pragma once

#include <optional>
#include <string>

#include "support/result.h"

namespace gitclient {

// Creates branch `name` at `start_point` (any revision expression; HEAD when
// absent) and, with `checkout`, checks it out. A failed checkout leaves the
// new branch in place. An existing branch of that name is refused as git
// refuses it ("create branch x: a branch named 'x' already exists").
Status create_branch(const std::string& repo_path, const std::string& name,
                     const std::optional<std::string>& start_point, bool checkout);

// Checks out `name`: a local branch (preferred when a tag or another
// reference has the same short name) makes HEAD name the branch; any other
// reference or revision detaches HEAD at its commit. Local changes that the
// switch would overwrite, staged ones included, make it fail without
// touching the working tree, the index or HEAD; the failure names them
// ("checkout x: your local changes to a.c would be overwritten").
Status checkout_branch(const std::string& repo_path, const std::string& name);

// Deletes the local branch `name` like `git branch -d`: the checked-out
// branch cannot be deleted, nor one whose tip is reachable neither from HEAD
// nor from its upstream ("delete branch x: the branch 'x' is not fully
// merged"). Returns the full id of the deleted branch's tip.
Result<std::string> delete_branch(const std::string& repo_path, const std::string& name);

// Whether the local branch `name` is merged as delete_branch asks it: its
// tip is reachable from HEAD or from its upstream.
Result<bool> branch_merged(const std::string& repo_path, const std::string& name);

// Deletes the local branch `name` whether merged or not, like `git branch
// -D`; the checked-out branch still cannot be deleted. Returns the full id of
// the deleted branch's tip.
Result<std::string> force_delete_branch(const std::string& repo_path, const std::string& name);

}  // namespace gitclient
