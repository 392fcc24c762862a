// Reading again what a few known paths show (a file staged or unstaged here,
// files another program wrote) without the walk over the whole working tree
// that a full status takes: the other entries of the lists stay as they
// were read. Only where no other entry can depend on those paths: renames
// pair entries across the lists, so any path or side that could take part
// in one is left to a full read.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/change_counts.h"
#include "engine/snapshot.h"

namespace gitclient {

// What a few paths show now: the change lists, and the diffs asked for.
struct ListsReadAgain {
  ChangeLists lists;
  FileDiffMap diffs;
};

// The change lists `before` (as the repository at or above `repo_path` was
// read last) with the entries of `paths` (relative to the working
// directory) read again, each with its line counts; the other entries keep
// theirs. With them the diffs of the entries at `shown` (of the path on
// that side; the untracked list counts as the working tree's side) that
// are among `paths` and have a difference now. Nothing when only a full read gives the right lists:
// a path or an entry of it that is added, deleted, renamed or a submodule (before or now), a side
// whose entries changed that holds anything but modifications, a path that is a directory, a
// .gitignore, .gitattributes or .gitmodules file, or lies in a git directory, an index with
// conflicts or intent-to-add entries, case ignored, diff.renames finding copies, a bare repository.
std::optional<ListsReadAgain> refresh_change_lists(const std::string& repo_path,
                                                   const ChangeLists& before,
                                                   const std::vector<std::string>& paths,
                                                   const std::vector<FileDiffKey>& shown = {});

}  // namespace gitclient
