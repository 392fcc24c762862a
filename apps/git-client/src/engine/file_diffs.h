// Turning one libgit2 diff into FileDiffs for the snapshot. Engine-internal
// (includes libgit2); the views read the result through snapshot.h.
#pragma once

#include <git2.h>

#include "engine/snapshot.h"

namespace gitclient {

// Prints `diff` as a patch, parses each file's text into a FileDiff, marks
// added, untracked and deleted files, stores the added and removed line
// counts in the first change entry with the same path (staged: `staged`;
// otherwise `unstaged`, then `untracked`) and puts the FileDiff into `diffs`
// under (path, staged). A failing print keeps what was printed before it.
void collect_file_diffs(git_diff* diff, RepoSnapshot& snapshot, FileDiffMap& diffs, bool staged);

}  // namespace gitclient
