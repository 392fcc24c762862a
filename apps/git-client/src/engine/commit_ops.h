// Committing the index.
#pragma once

#include <string>

#include "support/result.h"

namespace gitclient {

// Turns the index into a new commit on the branch HEAD points at (creating
// it on an unborn branch, moving HEAD itself when detached), with the
// configured "user.name" and "user.email" as author and committer. The
// message is stored exactly as passed; it must not be blank. While a merge
// is being concluded the merged commits become further parents and the
// merge state is cleared, as `git commit` does. Returns the new commit's
// seven-character short id.
Result<std::string> commit(const std::string& repo_path, const std::string& message);

}  // namespace gitclient
