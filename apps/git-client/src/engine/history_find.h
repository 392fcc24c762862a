// The rows the history list shows while it is narrowed to what was looked
// for: the commits a search matched, or those that changed one file, each
// read as the list reads a commit and with its parents rewritten to the
// nearest shown ancestors, so that the lane graph of the rows shown reads as
// a history of its own.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

#include "engine/graph_layout.h"
#include "engine/snapshot.h"
#include "support/result.h"

namespace gitclient {

// At most this many matching commits are shown for one search.
inline constexpr std::size_t HISTORY_SEARCH_LIMIT = 5000;

struct FoundHistory {
  // Newest first in topological order; `parents` name only other rows
  // (the nearest shown ancestors along each parent), lanes set.
  std::vector<CommitInfo> commits;
  GraphLayout graph;
  // A file's history: the file's path in each row's commit (renames
  // followed); empty for a search.
  std::vector<std::string> paths;
};

// The commits search_history finds for `query` (at most `limit`), as rows.
Result<FoundHistory> find_in_history(const std::string& repo_path, const std::string& query,
                                     const std::atomic<bool>* cancel = nullptr,
                                     std::size_t limit = HISTORY_SEARCH_LIMIT);

// The commits file_history lists for `path` from `revision` ("HEAD" when
// empty), as rows with the file's path in each.
Result<FoundHistory> find_file_history(const std::string& repo_path, const std::string& path,
                                       const std::string& revision = "HEAD",
                                       const std::atomic<bool>* cancel = nullptr);

}  // namespace gitclient
