// History of a shallow clone. The commits listed in `.git/shallow` are the
// clone's boundary: git shows them without parents (their parents were never
// fetched). libgit2 1.5 knows nothing of this and stops every walk with
// "object not found" at the first missing parent, so a shallow clone's
// history is walked here, treating the boundary commits as roots.
#pragma once

#include <git2.h>

#include <cstddef>
#include <set>
#include <string>
#include <vector>

namespace gitclient {

// The full hexadecimal ids listed in the repository's `shallow` file; empty
// for a complete clone.
std::set<std::string> shallow_boundary(git_repository* repo);

// The commits reachable from `tips`, at most `limit` of them, newest first
// and never a parent before any of its children (as git log --date-order).
// Boundary commits and parents missing from the object database end the
// walk on their line.
std::vector<git_oid> shallow_history_order(git_repository* repo, const std::vector<git_oid>& tips,
                                           const std::set<std::string>& boundary,
                                           std::size_t limit);

}  // namespace gitclient
