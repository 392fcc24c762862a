// The line counts of the change lists, computed after the first screen is
// shown without keeping any diff: each file's patch is counted and freed
// before the next one is made, so the counts of thousands of changed files
// cost the memory of one file's patch. The diffs themselves are computed
// when they are shown (load_file_diff).
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/snapshot.h"
#include "support/result.h"

struct git_repository;

namespace gitclient {

struct LineCounts {
  uint32_t added = 0;
  uint32_t removed = 0;

  friend bool operator==(const LineCounts&, const LineCounts&) = default;
};

// The counts of each list's entries, in the lists' order: what
// load_snapshot with SnapshotDiffs::All stores in the entries.
struct ChangeCounts {
  std::vector<LineCounts> staged;
  std::vector<LineCounts> unstaged;
  std::vector<LineCounts> untracked;
};

// The paths whose counts are wanted: each list's entries (only their paths
// and old paths are read).
struct ChangeLists {
  std::vector<ChangeEntry> staged;
  std::vector<ChangeEntry> unstaged;
  std::vector<ChangeEntry> untracked;
};

// Reads the repository at or above `path` now. Fails soon after `cancel`
// (when given) is set: between two files, or while libgit2 compares them.
Result<ChangeCounts> load_change_counts(const std::string& path, const ChangeLists& lists,
                                        const std::atomic<bool>* cancel = nullptr);

// The counts of `lists` on the open handle `repo` (not bare) taken without
// loading the index into libgit2: the index file's entries of the listed
// paths are read from its bytes, HEAD's blobs of the staged paths from its
// tree, and each file's two contents are compared as they are (on up to
// four threads, each with a handle of its own, for long lists). A listed
// path that is not a regular file on one side (conflicted, skipped in the
// working tree, a link, a submodule, a directory, below a link) is counted
// with libgit2's diffs of such paths alone. Nothing where only libgit2's
// diffs of every path count as git does: an index file of another kind than
// index_file_entries.h reads, a repository that ignores the case of names,
// attributes or end-of-line conversion that could apply. An error when
// `cancel` is set.
Result<std::optional<ChangeCounts>> count_from_index_file(
    git_repository* repo, const ChangeLists& lists, const std::atomic<bool>* cancel = nullptr);

// Stores `counts` (of `list`, in its order) in the entries of `list`; false,
// storing nothing, when they are not as many.
bool take_counts(std::vector<ChangeEntry>& list, const std::vector<LineCounts>& counts);

// The counts of a few entries on the open handle `repo`: both sides are
// read for the entries' paths only.
ChangeCounts count_changes_in(git_repository* repo, const ChangeLists& lists);

}  // namespace gitclient
