// Taking one commit from elsewhere (git cherry-pick) and undoing one with a
// new commit (git revert). Each commits at once when the change applies
// cleanly; on conflicts it stops in git's own state (CHERRY_PICK_HEAD or
// REVERT_HEAD, MERGE_MSG and the index stages) for a commit to conclude.
#pragma once

#include <cstdint>
#include <string>

#include "engine/merge_ops.h"
#include "support/result.h"

namespace gitclient {

// The note `git cherry-pick -x` appends: "(cherry picked from commit <id>)".
std::string cherry_pick_note(const std::string& full_id);

// `message` with the -x note appended as git does: after a blank line, or
// directly below a closing block of trailers ("Signed-off-by: …").
std::string with_cherry_pick_note(const std::string& message, const std::string& full_id);

// `git cherry-pick [-x] <commit>` onto HEAD, keeping the commit's author and
// message. Refused, changing nothing, while another operation is in
// progress, for a merge commit, over staged changes, where local changes or
// untracked files would be overwritten, and when the change is already in
// HEAD (the commit would be empty).
Result<MergeOutcome> cherry_pick(const std::string& repo_path, const std::string& commit_id,
                                 bool note = false);

// `git revert <commit>`: a new commit undoing it, with git's message
// ("Revert \"subject\"" and "This reverts commit <id>."). Refused as above.
Result<MergeOutcome> revert_commit(const std::string& repo_path, const std::string& commit_id);

}  // namespace gitclient
