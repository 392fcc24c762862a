// Merging a branch into the current one, as `git merge` does: a
// fast-forward where possible (as merge.ff allows), else a merge commit with
// git's message, or a stop on conflicts in git's own merge state (MERGE_HEAD,
// MERGE_MSG, MERGE_MODE and the index stages) that a commit concludes.
#pragma once

#include <git2.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "support/result.h"

namespace gitclient {

enum class MergeResult : uint8_t { UpToDate = 0, FastForward = 1, Merged = 2, Conflicts = 3 };

// Which operation brought the work together.
enum class MergeStep : uint8_t { Merge = 0, CherryPick = 1, Revert = 2 };

struct MergeOutcome {
  MergeResult result = MergeResult::UpToDate;
  std::string commit;         // short id of HEAD afterwards
  std::size_t conflicts = 0;  // conflicted paths when stopped
  std::string summary;        // one line for the status bar (English)
  MergeStep step = MergeStep::Merge;
  std::string subject;  // what was merged, picked or reverted ("topic", "1a2b3c4 (Fix)")
};

// Whether a merge may fast-forward: merge.ff (and pull.ff for pulls).
enum class FastForward : uint8_t { Allowed = 0, Never = 1, Only = 2 };

// The value of a merge.ff-like key ("only", or a boolean; Allowed when unset
// or unreadable).
FastForward configured_fast_forward(git_config* config, const char* key);

// What to merge and how to name it.
struct MergeRequest {
  git_oid theirs{};
  std::string title;   // "Merge branch 'x'", before git's " into <branch>"
  std::string label;   // the name on the conflict markers
  std::string action;  // the reflog's "merge x" / "pull"
  FastForward fast_forward = FastForward::Allowed;
};

// Merges the commit of `request` into HEAD on an open repository (the core
// of merge_branch and of a pull that merges).
Result<MergeOutcome> merge_into_head(git_repository* repo, const MergeRequest& request);

// The merge message's first line as git writes it: `title`, then " into
// <branch>" (HEAD when detached) unless merge.suppressDest matches the
// branch (by default "main" and "master").
std::string merge_title(git_repository* repo, const std::string& title);

// `git merge <branch>`: `branch` names a local branch ("topic") or a
// remote-tracking one ("origin/topic"). Refused, changing nothing, while
// another operation is in progress, over staged changes (a merge commit), or
// where local changes or untracked files would be overwritten.
Result<MergeOutcome> merge_branch(const std::string& repo_path, const std::string& branch);

}  // namespace gitclient
