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

// The commits reachable from `tips` (themselves included), walked as above:
// boundary commits have no parents and a missing parent ends its line.
// Ids as full hexadecimal text.
std::set<std::string> shallow_reachable(git_repository* repo, const std::vector<git_oid>& tips,
                                        const std::set<std::string>& boundary);

// True when `ancestor` is `descendant` or reachable from it, walked as above.
bool shallow_descends_from(git_repository* repo, const git_oid& descendant, const git_oid& ancestor,
                           const std::set<std::string>& boundary);

// How many commits are reachable from `to` and not from `from` (all of
// `to`'s when `from` is zero), walked as above.
std::size_t shallow_count_new(git_repository* repo, const git_oid& from, const git_oid& to,
                              const std::set<std::string>& boundary);

}  // namespace gitclient
