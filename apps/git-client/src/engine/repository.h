// Opening a repository afresh for one operation.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "support/git_handles.h"
#include "support/result.h"

namespace gitclient {

// Discovers the repository at or above `path` (crossing file systems, no
// ceiling directories) and opens it. Any failure reads
// "no git repository at or above {path}".
Result<RepositoryPtr> open_repository(const std::string& path);

// The working directory of the repository at or above `path`, or nothing when
// there is none or it is bare.
std::optional<std::filesystem::path> workdir_of(const std::string& path);

}  // namespace gitclient
