// Line operations behind the diff view's line selection: stage, unstage or
// discard only the picked added and removed lines of one file's diff, as
// `git add -p` with a hand-edited hunk does.
//
// Staging builds the new index version from the index version and the
// unstaged diff: picked removed lines go, picked added lines come in at
// their place, an unpicked removed line stays (it becomes context) and an
// unpicked added line stays out. Unstaging does the same on the staged diff
// (HEAD against the index) the other way round, and discarding rewrites the
// working file from the unstaged diff the other way round, through the
// file's filters. Line numbers are those the diff shows: added lines count
// on the new side, removed lines on the old side.
//
// Every named line must be an added or removed line of its side, or the
// operation fails with a message naming it and changes nothing. `seen` is
// the file's patch text as shown, as for the hunk operations.
#pragma once

#include <optional>
#include <string>

#include "diff/line_selection.h"
#include "support/result.h"

namespace gitclient {

// Stages the picked lines of the file's unstaged diff (with `reverse`:
// unstages the picked lines of its staged diff). An untracked file gets an
// index entry holding the picked added lines; picking every removed line of
// a deleted file stages its deletion, and unstaging every added line of a
// file new in the index takes it out of the index.
Status stage_lines(const std::string& repo_path, const std::string& file,
                   const LineSelection& lines, bool reverse = false,
                   const std::optional<std::string>& seen = std::nullopt);

inline Status unstage_lines(const std::string& repo_path, const std::string& file,
                            const LineSelection& lines,
                            const std::optional<std::string>& seen = std::nullopt) {
  return stage_lines(repo_path, file, lines, true, seen);
}

// Reverts the picked lines of the file's unstaged diff in the working tree:
// picked added lines leave the working file, picked removed lines come back.
Status discard_lines(const std::string& repo_path, const std::string& file,
                     const LineSelection& lines,
                     const std::optional<std::string>& seen = std::nullopt);

}  // namespace gitclient
