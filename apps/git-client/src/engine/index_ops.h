// Index operations behind the changes panel and the diff view's hunk
// buttons: stage, unstage and discard one file, stage or unstage everything,
// stage, unstage or discard one hunk.
//
// Every operation opens the repository at or above `repo_path` afresh,
// releases every handle before returning and writes the index where it
// changed it. `file` is relative to the working directory, as the path of a
// change entry. A hunk is named by its position (from 0) among the hunks of
// the file's patch with three lines of context, as the snapshot numbers them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "support/result.h"

namespace gitclient {

// The file's working-tree state goes into the index (a file missing from the
// working tree leaves the index).
Status stage_file(const std::string& repo_path, const std::string& file);

// The file's index entry goes back to HEAD (or leaves the index when there
// are no commits yet).
Status unstage_file(const std::string& repo_path, const std::string& file);

// Throws away the file's unstaged changes (the working tree returns to the
// index version; staged changes stay). An untracked file is deleted.
Status discard_file(const std::string& repo_path, const std::string& file);

// Every change of the working tree goes into the index (as `git add -A`).
Status stage_all(const std::string& repo_path);

// The changes of tracked files go into the index, untracked files stay out
// (as `git add -u`).
Status stage_tracked(const std::string& repo_path);

// The untracked files go into the index (ignored ones stay out); changes of
// tracked files stay unstaged.
Status stage_untracked(const std::string& repo_path);

// The whole index goes back to HEAD; the working tree is not touched.
Status unstage_all(const std::string& repo_path);

// Stages hunk `hunk` of the file's unstaged diff, or with `reverse` takes
// hunk `hunk` of its staged diff out of the index. Staging any hunk of an
// untracked file stages the whole file.
//
// `seen` is the file's patch text the hunk was picked from (the snapshot's
// FileDiff::text of that side); when given and the file's diff is no longer
// that text, the operation is refused with "the file changed; look again"
// and changes nothing.
Status stage_hunk(const std::string& repo_path, const std::string& file, std::size_t hunk,
                  bool reverse = false, const std::optional<std::string>& seen = std::nullopt);

inline Status unstage_hunk(const std::string& repo_path, const std::string& file, std::size_t hunk,
                           const std::optional<std::string>& seen = std::nullopt) {
  return stage_hunk(repo_path, file, hunk, true, seen);
}

// Reverts hunk `hunk` of the file's unstaged diff in the working tree; `seen`
// as for stage_hunk.
Status discard_hunk(const std::string& repo_path, const std::string& file, std::size_t hunk,
                    const std::optional<std::string>& seen = std::nullopt);

}  // namespace gitclient
