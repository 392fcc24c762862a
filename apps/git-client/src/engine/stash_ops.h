// Saving and applying stashes.
#pragma once

#include <cstddef>
#include <string>

#include "support/result.h"

namespace gitclient {

// Stashes the staged and unstaged changes of tracked files (untracked and
// ignored files stay in place) with `message`, or "WIP" when it is blank,
// and returns the stash commit's seven-character short id.
Result<std::string> save_stash(const std::string& repo_path, const std::string& message);

// Applies stash `index` (0 the newest) to the working tree and keeps it in
// the stash list. A stash that would conflict with the current changes or
// commits is refused without touching anything.
Status apply_stash(const std::string& repo_path, std::size_t index);

}  // namespace gitclient
