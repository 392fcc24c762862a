// Reference locks another process holds. libgit2 takes a reference's lock
// only when it writes the reference; a checkout or fast-forward writes the
// working tree and the index before that, so a held lock would stop it
// halfway. These checks run before any file is written.
#pragma once

#include <git2.h>

#include <string>
#include <vector>

#include "support/result.h"

namespace gitclient {

// Fails with `context` when the lock of any of `refs` ("HEAD",
// "refs/heads/main") exists. HEAD is looked for in the working tree's own
// git directory, other references in the common one.
Status refuse_if_refs_locked(git_repository* repo, const std::vector<std::string>& refs,
                             const std::string& context);

// Fails with git's message when the local branch `ref` ("refs/heads/x") is
// checked out in another working tree of the repository.
Status refuse_if_checked_out_elsewhere(git_repository* repo, const std::string& ref,
                                       const std::string& context);

}  // namespace gitclient
