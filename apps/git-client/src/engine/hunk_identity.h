// What a hunk action was computed from. The diff view numbers the hunks of
// the file's patch as it was loaded; when the file has changed since, hunk N
// of the new patch is another hunk, so an action carries the patch text it
// was picked from (FileDiff::text) and is refused unless the file's patch is
// still exactly that text.
#pragma once

#include <git2.h>

#include <optional>
#include <string>

#include "support/result.h"

namespace gitclient {

// The patch text of `file` as the change lists show it: staged (HEAD
// against the index) or not (the index against the working tree, untracked
// content included). Empty when the file has no such difference.
Result<std::string> shown_patch_text(git_repository* repo, const std::string& file, bool staged);

// Fails with "the file changed; look again" when `seen` is given and the
// file's current patch text differs from it (a failure to compute the
// patch is wrapped in `context`).
Status refuse_if_changed_since(git_repository* repo, const std::string& file, bool staged,
                               const std::optional<std::string>& seen, const std::string& context);

}  // namespace gitclient
