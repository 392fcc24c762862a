// A local branch's upstream and whether its tip is merged: what `git branch
// -d` checks before it deletes a branch.
#pragma once

#include <git2.h>

#include <optional>
#include <string>

namespace gitclient {

// The reference name of a local branch's upstream, resolved as
// git_branch_upstream resolves it: branch.<name>.remote and .merge; for a
// remote other than ".", the merge reference mapped through the first fetch
// refspec of that remote whose source matches it. Nothing when the branch
// has no upstream or its configuration cannot be read. Done by hand because
// git_branch_upstream goes through git_remote_lookup, whose configuration
// walk leaks with libgit2 1.5 and PCRE2.
std::optional<std::string> upstream_ref_name(git_config* config, const std::string& branch);

// Whether `tip`, the tip of local branch `branch`, is reachable from HEAD or
// from the branch's upstream (when that reference exists). A branch that is
// not can only be deleted by force. Leaves no libgit2 error behind.
bool is_merged_branch(git_repository* repo, git_config* config, const std::string& branch,
                      const git_oid& tip);

}  // namespace gitclient
