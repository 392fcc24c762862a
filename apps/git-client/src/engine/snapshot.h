// The repository as the window shows it: one plain value built in a single
// pass by load_snapshot, with the parsed diff of every changed file beside it.
// No libgit2 types here: the views include this header.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "diff/diff_model.h"
#include "support/leftovers.h"
#include "support/result.h"

namespace gitclient {

// The most commits a snapshot holds.
inline constexpr std::size_t HISTORY_WINDOW = 400;
// Characters of a hexadecimal object id kept wherever a short id is shown.
inline constexpr std::size_t SHORT_ID_LENGTH = 7;

enum class ChangeArea : uint8_t { Staged = 0, Unstaged = 1, Untracked = 2 };
enum class ChangeKind : uint8_t {
  Added = 0,
  Modified = 1,
  Deleted = 2,
  Renamed = 3,
  Untracked = 4,
  Conflicted = 5,
};

struct ChangeEntry {
  std::string path;                     // relative to the working directory
  std::optional<std::string> old_path;  // renamed from (set for Renamed entries only)
  uint32_t added = 0;                   // added lines of this side's diff
  uint32_t removed = 0;                 // removed lines of this side's diff
  ChangeArea area = ChangeArea::Staged;
  ChangeKind kind = ChangeKind::Modified;
  // For a submodule, what changed in it, in git status' words ("new
  // commits", "modified content", "untracked content", joined by ", ");
  // empty for a file.
  std::string submodule;

  friend bool operator==(const ChangeEntry&, const ChangeEntry&) = default;
};

// How the two sides of a conflicted path differ, from the index stages
// present (1 the common ancestor, 2 ours, 3 theirs).
enum class ConflictKind : uint8_t {
  BothModified = 0,   // 1, 2 and 3
  BothAdded = 1,      // 2 and 3
  DeletedByUs = 2,    // 1 and 3
  DeletedByThem = 3,  // 1 and 2
  AddedByUs = 4,      // 2 only
  AddedByThem = 5,    // 3 only
  BothDeleted = 6,    // 1 only
};

// One conflicted path with the working file as it is now (for the view of
// its conflict regions): empty when the file is missing, too large or
// binary.
struct ConflictEntry {
  std::string path;  // relative to the working directory
  ConflictKind kind = ConflictKind::BothModified;
  std::string content;   // the working file's bytes, when shown
  bool binary = false;   // the working file is binary or too large to show
  bool missing = false;  // no regular file or link at the path

  friend bool operator==(const ConflictEntry&, const ConflictEntry&) = default;
};

// An operation started elsewhere that stopped half-way (after a conflict).
enum class OperationKind : uint8_t { None = 0, Merge = 1, CherryPick = 2, Revert = 3, Rebase = 4 };

struct OperationInProgress {
  OperationKind kind = OperationKind::None;
  // What is merged, picked or reverted (a branch name or a short id); for a
  // rebase the branch being rebased.
  std::string subject;
  // For a rebase: the short id it is replayed onto.
  std::string onto;

  friend bool operator==(const OperationInProgress&, const OperationInProgress&) = default;
};

enum class RefKind : uint8_t { Head = 0, LocalBranch = 1, RemoteBranch = 2, Tag = 3 };

struct RefLabel {
  std::string label;
  RefKind kind = RefKind::LocalBranch;

  friend bool operator==(const RefLabel&, const RefLabel&) = default;
};

// One row of the history window.
struct CommitInfo {
  std::string id;       // full lower-case hexadecimal id
  std::string summary;  // first paragraph, line breaks folded
  std::string body;     // message after its first "\n", trimmed
  std::string author_name;
  std::string author_email;
  std::string relative_date;  // relative_time at loading
  std::vector<std::string> parents;
  std::vector<RefLabel> refs;
  std::vector<ChangeEntry> files;  // filled only by the sample repository
  int64_t time = 0;                // committer time, seconds since the epoch
  std::size_t lane = 0;            // set by layout_graph
  // On a shallow clone's boundary: its parents were never fetched, and
  // `parents` is empty as git shows it.
  bool shallow_boundary = false;

  friend bool operator==(const CommitInfo&, const CommitInfo&) = default;
};

struct BranchInfo {
  std::string name;    // "main", "origin/main"
  std::string target;  // short id of the direct target; empty when symbolic
  std::optional<std::string> upstream;
  uint32_t ahead = 0;
  uint32_t behind = 0;
  bool is_current = false;
  bool is_remote = false;
  // A local branch other than the current one whose tip is reachable neither
  // from HEAD nor from its upstream: deleting it loses commits.
  bool unmerged = false;
  // Whether `unmerged` was found out. The first screen's read leaves it to
  // the moment it is needed: on a long history one branch merged long ago
  // costs a walk from HEAD down to its tip.
  bool merge_known = true;

  friend bool operator==(const BranchInfo&, const BranchInfo&) = default;
};

struct TagInfo {
  std::string name;
  std::string target;  // short id of the commit the tag points to (through an annotated tag)
  std::optional<std::string> message;  // annotated tags only, trimmed

  friend bool operator==(const TagInfo&, const TagInfo&) = default;
};

struct StashInfo {
  std::string message;
  std::string branch;     // for "WIP on <branch>: ..." messages, else empty
  std::size_t index = 0;  // 0 is the newest

  friend bool operator==(const StashInfo&, const StashInfo&) = default;
};

struct RemoteInfo {
  std::string name;
  std::string url;

  friend bool operator==(const RemoteInfo&, const RemoteInfo&) = default;
};

// Plain data, freely copied; holds no handle into libgit2. A default-built
// value is the empty snapshot.
struct RepoSnapshot {
  std::string name;                    // last component of the working directory; empty if bare
  std::string head_label;              // branch, "detached @ <short id>" or "(no commits yet)"
  std::string path;                    // working directory as libgit2 gives it (ends in "/")
  std::vector<ChangeEntry> staged;     // index vs HEAD (conflicted paths excluded)
  std::vector<ChangeEntry> unstaged;   // working tree vs index
  std::vector<ChangeEntry> untracked;  // untracked files
  std::vector<CommitInfo> commits;     // at most HISTORY_WINDOW rows
  std::vector<BranchInfo> branches;
  std::vector<TagInfo> tags;
  std::vector<StashInfo> stashes;
  std::vector<RemoteInfo> remotes;
  std::string user_name;
  std::string user_email;
  std::size_t graph_width = 0;
  std::vector<ConflictEntry> conflicts;  // paths with index entries at stages 1 to 3
  OperationInProgress in_progress;

  friend bool operator==(const RepoSnapshot&, const RepoSnapshot&) = default;
};

// Key of the diff map: the file's path and which side (staged: HEAD vs
// index; unstaged: index vs working tree).
struct FileDiffKey {
  std::string path;
  bool staged = false;

  friend bool operator==(const FileDiffKey&, const FileDiffKey&) = default;
};

struct FileDiffKeyHash {
  std::size_t operator()(const FileDiffKey& k) const {
    const std::size_t h = std::hash<std::string_view>{}(k.path);
    return k.staged ? h ^ 0x9e3779b97f4a7c15ULL : h;
  }
};

using FileDiffMap = std::unordered_map<FileDiffKey, FileDiff, FileDiffKeyHash>;

// The index as a read saw it, to tell later which of its entries another
// program changed: per entry a hash of its path and one of what the entry
// records (mode, object id, stage and the flags that change what a status
// shows; not the file's times), in the index's order.
struct IndexPrint {
  std::vector<std::pair<uint64_t, uint64_t>> entries;  // (path hash, entry hash)

  friend bool operator==(const IndexPrint&, const IndexPrint&) = default;
};

// What load_snapshot and sample_snapshot return.
struct LoadedSnapshot {
  RepoSnapshot snapshot;
  FileDiffMap diffs;
  // The index the lists were read from; nothing for the sample or when
  // there was no index to read.
  std::optional<IndexPrint> index_print;
  // The time the relative dates are measured to when it is fixed (the
  // sample repository's); else the time of loading.
  std::optional<int64_t> dates_seconds;
};

// The first SHORT_ID_LENGTH characters of a hexadecimal id (all of a shorter one).
std::string short_id(std::string_view id);

// The history column's text for a commit time, relative to `now_seconds`:
// "just now", "{n} minute(s) ago", ... "{n} year(s) ago".
std::string relative_time(int64_t commit_seconds, int64_t now_seconds);

// The branch a stash message names: for "WIP on <branch>: <summary>" the
// text after "WIP on " up to the first ":" (all of it without one); empty for
// any other message.
std::string stash_branch(std::string_view message);

// Seconds since the epoch; the default reads the system clock.
using WallClock = std::function<int64_t()>;
int64_t system_seconds();

// Loads the repository at or above `path`. Nothing when no repository can be
// opened; every later failure leaves its part of the snapshot empty.
// `now` supplies the current time for the relative dates; it is called on a
// worker thread of the loader, once per history row.
std::optional<LoadedSnapshot> load_snapshot(const std::string& path);
std::optional<LoadedSnapshot> load_snapshot(const std::string& path, const WallClock& now);

// Opening large repositories: which diffs load_snapshot computes. All: every
// changed file's, with the line counts of every change entry. Selected: only
// the change shown first (first_shown_change); the other entries have no
// diff and no counts (zero) until load_file_diffs fills them in, and whether
// a local branch is merged is not found out (BranchInfo::merge_known).
enum class SnapshotDiffs : uint8_t { All = 0, Selected = 1 };
std::optional<LoadedSnapshot> load_snapshot(const std::string& path, const WallClock& now,
                                            SnapshotDiffs diffs, Leftovers* after = nullptr);

// When the status read of load_snapshot is split over threads (by paths,
// each thread with a repository handle of its own; the lists are the same).
struct StatusSplit {
  // Index entries below which one call reads everything: small working
  // trees pay no thread or second index.
  std::size_t min_entries = 8192;
  // Threads at most; 0 is one per processor left idle by the load average,
  // less one for the history read beside the status (at most 4), so a busy
  // machine or one of two processors reads in one call. 1 never splits.
  std::size_t threads = 0;
  // Whether HEAD is compared with the index through the index's cache tree
  // where it has one (the trees of directories that did not change are
  // not read).
  bool cache_tree = true;
  // Whether the working tree's side reads only the files whose stat data
  // differs from their index entry's, and the names the index does not
  // hold, found beforehand (with the cache tree only).
  bool stat_first = true;
};

// The three change lists of the repository at or above `path` as
// load_snapshot reads them, and in how many slices they were read (1: in
// one call). Nothing when no repository can be opened.
struct ChangeListsRead {
  std::vector<ChangeEntry> staged;
  std::vector<ChangeEntry> unstaged;
  std::vector<ChangeEntry> untracked;
  std::size_t slices = 0;
  bool head_by_cache_tree = false;
  bool worktree_by_stat = false;
};
std::optional<ChangeListsRead> read_change_lists(const std::string& path,
                                                 const StatusSplit& split = {});

// The change a window shows first: the first staged, else unstaged, else
// untracked entry; nothing when there is a conflict (it is shown instead).
std::optional<ChangeEntry> first_shown_change(const RepoSnapshot& snapshot);

// The diff of one change entry of the repository at or above `path`, as
// load_snapshot would have computed it; nothing when the file has no
// difference (any more).
Result<std::optional<FileDiff>> load_file_diff(const std::string& path, const ChangeEntry& entry);

// The diffs of every change entry of `snapshot` (read from the repository at
// or above `path` now), and the snapshot with their line counts. Fails soon
// after `cancel` (when given) is set.
Result<LoadedSnapshot> load_file_diffs(const std::string& path, RepoSnapshot snapshot,
                                       const std::atomic<bool>* cancel = nullptr);

}  // namespace gitclient
