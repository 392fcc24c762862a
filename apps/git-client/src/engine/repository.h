// Opening a repository afresh for one operation.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "support/git_handles.h"
#include "support/result.h"

namespace gitclient {

// Discovers the repository at or above `path` (crossing file systems, no
// ceiling directories) and opens it. A repository that is found but cannot be
// opened says why: "the repository at {dir} is owned by someone else; add it
// to safe.directory", or git's "bad config line {n} in file {file}: {reason}"
// for a syntax error in its configuration. Any other failure reads
// "no git repository at or above {path}".
Result<RepositoryPtr> open_repository(const std::string& path);

// The working directory of the repository at or above `path`, or nothing when
// there is none or it is bare.
std::optional<std::filesystem::path> workdir_of(const std::string& path);

}  // namespace gitclient
