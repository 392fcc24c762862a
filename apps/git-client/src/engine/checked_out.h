// The branches checked out in a repository's working trees: the main one and
// every linked worktree. git never moves such a branch behind its working
// tree's back (fetch refuses to write into it; checkout refuses a branch
// checked out elsewhere).
#pragma once

#include <git2.h>

#include <string>
#include <vector>

#include "support/result.h"

namespace gitclient {

struct CheckedOutBranch {
  std::string ref;             // "refs/heads/main"
  std::string workdir;         // the working tree's directory, without a trailing "/"
  bool this_worktree = false;  // the working tree `repo` was opened on
};

// Every branch HEAD names in a working tree of `repo`'s repository (an
// unborn branch included). A bare repository's HEAD does not count: nothing
// is checked out there. Worktrees that cannot be opened are left out.
std::vector<CheckedOutBranch> checked_out_branches(git_repository* repo);

// Fails with git's message when a fetch refspec of `remote` (or `refspecs`
// when not empty) writes into a branch checked out in any working tree.
Status refuse_fetch_into_checked_out(git_repository* repo, git_remote* remote,
                                     const std::vector<std::string>& refspecs);

}  // namespace gitclient
