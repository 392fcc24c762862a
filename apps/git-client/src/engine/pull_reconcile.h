// What a pull does when its branch cannot simply fast-forward to the
// upstream it fetched: merge or rebase as pull.rebase and pull.ff (then
// merge.ff) configure, or as the user chose; by default it refuses with
// git's advice naming both choices.
#pragma once

#include <git2.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.h"

namespace gitclient {

// How a pull reconciles diverged branches: as configured, or as the user
// chose in the window (git pull --no-rebase / --rebase).
enum class PullChoice : uint8_t { Configured = 0, Merge = 1, Rebase = 2 };

// The cause given with "non-fast-forward: {branch} has diverged from its
// upstream" when nothing says how to reconcile (git's own advice, shortened).
inline constexpr std::string_view PULL_DIVERGED_ADVICE =
    "you have divergent branches and need to specify how to reconcile them: Merge or Rebase "
    "(git config pull.rebase false to merge, pull.rebase true to rebase, pull.ff only to only "
    "fast-forward)";

// Rebases the current branch onto `upstream_ref` for a pull (as
// `git pull --rebase`); a conflict stops it with the rebase in progress.
Status rebase_for_pull(const std::string& repo_path, const std::string& upstream_ref);

// What a pull's step after the fetch did: a line for the status bar, and
// the key and values of its message ("git-status-pull-…", with {branch}
// and what else it names) for the layer that holds the catalogue.
struct PullReconciled {
  std::string text;
  Error::Words words;
};

// Decides and does the pull's step after the fetch, for branch `branch`
// whose upstream reference `upstream_ref` points at `upstream`. Nothing
// when the pull fast-forwards as before; otherwise what it did or why it
// refused.
std::optional<Result<PullReconciled>> reconcile_pull(const std::string& repo_path,
                                                     git_repository* repo,
                                                     const std::string& branch,
                                                     const std::string& upstream_ref,
                                                     const git_oid& upstream, bool can_fast_forward,
                                                     PullChoice choice);

// A remote URL as git writes it into a merge message: without the user
// name and password of an URL that carries them.
std::string anonymized_url(std::string_view url);

// The URL as git's merge message names it: anonymized, without trailing
// slashes and a final ".git".
std::string merge_message_url(std::string_view url);

}  // namespace gitclient
