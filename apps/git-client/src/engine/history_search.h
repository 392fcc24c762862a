// Finding commits: the history filtered by a query, and the history of one
// file followed through its renames.
#pragma once

#include <atomic>
#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "support/result.h"

namespace gitclient {

// The ids (full hexadecimal) of the commits the history list shows (HEAD and
// every local and remote-tracking branch, newest first in topological order)
// whose message or author ("name <email>") contains `query`, ignoring ASCII
// case as `git log -i -F --grep` and `--author` do, or whose id starts with
// it (four hexadecimal digits or more). White space around the query is
// ignored; an empty query matches nothing. At most `limit` ids; fails when
// `cancel` becomes true on the way.
Result<std::vector<std::string>> search_history(
    const std::string& repo_path, const std::string& query,
    const std::atomic<bool>* cancel = nullptr,
    std::size_t limit = std::numeric_limits<std::size_t>::max());

// One commit that changed the file.
struct FileHistoryEntry {
  std::string commit_id;  // full hexadecimal id
  std::string path;       // the file's path in that commit (its old path when deleted)
  char status = 'M';      // 'A' added, 'M' modified, 'D' deleted, 'R' renamed
  std::optional<std::string> old_path;  // for 'R': the path before

  friend bool operator==(const FileHistoryEntry&, const FileHistoryEntry&) = default;
};

// The commits reachable from `revision` that changed `path`, newest first,
// as `git log --follow -- path` lists them: a merge the file passed through
// unchanged from a parent is followed to that parent alone, other merges are
// walked through but not listed, and where the file appeared by a rename the
// history goes on under its old name.
Result<std::vector<FileHistoryEntry>> file_history(const std::string& repo_path,
                                                   const std::string& path,
                                                   const std::string& revision = "HEAD",
                                                   const std::atomic<bool>* cancel = nullptr);

}  // namespace gitclient
