// Resolving merge conflicts one path at a time, and leaving a merge,
// cherry-pick or revert that stopped on conflicts.
//
// Every operation opens the repository at or above `repo_path` afresh and
// releases every handle before returning. `file` is relative to the working
// directory, as the path of a conflict entry.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "support/result.h"

namespace gitclient {

// Resolves `file` with our side (`git checkout --ours F && git add F`), or
// with theirs: that side's version goes into the working tree and the index.
// Where that side deleted the file, it leaves both (`git rm F`).
Status take_ours(const std::string& repo_path, const std::string& file);
Status take_theirs(const std::string& repo_path, const std::string& file);

// Stages the working file as it is (`git add F`; a missing file is staged as
// deleted). Refused, naming the file, while any of its lines begins with
// "<<<<<<< ", is "=======" alone, or begins with ">>>>>>> ".
Status mark_resolved(const std::string& repo_path, const std::string& file);

// Whether `text` holds a conflict marker line as mark_resolved looks for them.
bool has_conflict_markers(std::string_view text);

// Leaves the merge, cherry-pick or revert in progress as `git merge --abort`
// (`git reset --merge`) does: the index and the working files that differ
// from HEAD go back to HEAD, conflicted paths included; files whose index
// entry already matches HEAD keep their local changes; untracked files stay.
// Refused without touching anything where a path to reset has unstaged
// changes or an untracked file stands where HEAD has one.
Status abort_merge(const std::string& repo_path);

// Why an operation waits: "resolve {n} conflicted file(s) before {doing}".
std::string resolve_first_text(std::size_t conflicts, std::string_view doing);

}  // namespace gitclient
