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

// What to read again.
struct ReadAgainRequest {
  // Paths known to have changed (relative to the working directory).
  std::vector<std::string> paths;
  // The index as the lists were read: the paths of its entries that differ
  // now (another program staged them) are read again too. Nothing: the
  // index is taken to have changed only at `paths`.
  const IndexPrint* index_before = nullptr;
  // The diffs wanted, of paths read again (on that side; the untracked
  // list counts as the working tree's side)...
  std::vector<FileDiffKey> shown;
  // ...or those of every entry read again.
  bool every_diff = false;
};

// What those paths show now.
struct ListsReadAgain {
  ChangeLists lists;
  FileDiffMap diffs;               // of the entries asked for that have a difference
  std::vector<std::string> paths;  // every path read again, sorted
  IndexPrint index_print;          // the index read now
};

// The change lists `before` (as the repository at or above `repo_path` was
// read last) with the entries of the paths of `request` read again, each
// with its line counts; the other entries keep theirs. Nothing when only a
// full read gives the right lists: a path or an entry of it that is added,
// deleted, renamed or a submodule (before or now), a side whose entries
// changed that holds anything but modifications, a path that is a
// directory with changes, a .gitignore, .gitattributes or .gitmodules file,
// or lies in a git directory, an index entry gone, an index with conflicts
// or intent-to-add entries, case ignored, diff.renames finding copies, a
// bare repository.
std::optional<ListsReadAgain> refresh_change_lists(const std::string& repo_path,
                                                   const ChangeLists& before,
                                                   const ReadAgainRequest& request);

}  // namespace gitclient
