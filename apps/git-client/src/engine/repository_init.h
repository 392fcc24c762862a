// Creating a new, empty repository as `git init` does.
#pragma once

#include <string>

#include "support/result.h"

namespace gitclient {

// The initial branch for a new repository: `init.defaultBranch` from the
// user's global and system configuration, else "main".
std::string default_initial_branch();

// Creates `path` (and missing parents) and a repository in it whose HEAD
// points at `initial_branch`, which must be a valid branch name. An existing
// repository is left as it is (git init only re-initializes it). Returns the
// working directory.
Result<std::string> init_repository(const std::string& path, const std::string& initial_branch);

}  // namespace gitclient
