// The print of an index (IndexPrint, snapshot.h) and what differs between
// two of them.
#pragma once

#include <git2.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/snapshot.h"

namespace gitclient {

IndexPrint print_index(git_index* index);

// The paths of `index` whose entries differ from `before`, in the index's
// order, with the index's print; nothing when an entry was added or is
// gone (only a full read shows a new file or a deletion right).
struct IndexChanges {
  std::vector<std::string> paths;
  IndexPrint print;
};
std::optional<IndexChanges> index_changes(git_index* index, const IndexPrint& before);

}  // namespace gitclient
