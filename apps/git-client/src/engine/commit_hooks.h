// The repository's commit hooks, found and run as `git commit` runs them.
#pragma once

#include <git2.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/result.h"

namespace gitclient {

// How long one hook may run before it is stopped.
inline constexpr std::chrono::milliseconds HOOK_TIME_LIMIT{std::chrono::minutes(10)};

// What every hook of one commit is given: the variables git sets for it
// (GIT_INDEX_FILE, GIT_EDITOR=:, GIT_PREFIX and the author) and where it
// runs (the top of the working tree, or the git directory of a bare one).
struct HookContext {
  std::string working_directory;
  std::vector<std::pair<std::string, std::string>> environment;
  const std::atomic<bool>* cancel = nullptr;
};

// The executable hook `name` of the repository: under core.hooksPath when
// that is set (a relative path counts from where hooks run, "~/" from the
// home directory), otherwise in the hooks directory of the common git
// directory. Nothing when there is no such file or it is not executable
// (git skips those too).
std::optional<std::string> find_hook(git_repository* repo, const std::string& name);

// The context for hooks of a commit by `author` (name, email, git's raw
// date "@<seconds> <+zone>").
HookContext hook_context(git_repository* repo, const git_signature& author,
                         const std::atomic<bool>* cancel);

// Runs hook `name` with `args` when the repository has it. A hook that exits
// with a non-zero status, cannot start, runs out of time or is cancelled
// fails with its output (standard output and error together).
Status run_hook(git_repository* repo, const std::string& name, const std::vector<std::string>& args,
                const HookContext& context);

}  // namespace gitclient
