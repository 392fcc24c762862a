// Turning one libgit2 diff into FileDiffs for the snapshot. Engine-internal
// (includes libgit2); the views read the result through snapshot.h.
#pragma once

#include <git2.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "engine/snapshot.h"
#include "support/git_handles.h"

namespace gitclient {

// The options of the diffs the change lists show: the working tree against
// the index, untracked files with their content so that they can be viewed,
// counted and staged by hunk like any other new file (paths taken
// literally), and the index against HEAD's tree. Hunks have three lines of
// context.
git_diff_options unstaged_diff_options();
git_diff_options staged_diff_options();

// The two diffs with those options, each limited to `paths` taken literally
// when there are any (the working-tree diff needs some: none would mean
// every file), the staged one against an empty tree without HEAD. Stopped
// once `cancel` is set. Null when libgit2 fails or is stopped, with its
// error left set.
DiffPtr unstaged_diff(git_repository* repo, const std::vector<std::string>& paths,
                      const std::atomic<bool>* cancel);
DiffPtr staged_diff(git_repository* repo, const std::vector<std::string>& paths,
                    const std::atomic<bool>* cancel);

// Prints `diff` as a patch and parses each file's text into a FileDiff,
// marking added, untracked and deleted files. Needs only the diff (and its
// repository handle), so it may run on any thread that owns both. A failing
// print keeps what was printed before it.
// Stops early (with what was printed) once `cancel` is set.
std::vector<FileDiff> file_diffs_of(git_diff* diff, const std::atomic<bool>* cancel = nullptr);

// The diff of one change entry on the open handle `repo`, as load_snapshot
// computes it; nothing when the file has no difference (any more).
std::optional<FileDiff> file_diff_of_entry(git_repository* repo, const ChangeEntry& entry);

// A progress callback for git_diff_options that ends the diff once the
// std::atomic<bool> its payload points to is set.
int stop_when_cancelled(const git_diff* diff_so_far, const char* old_path, const char* new_path,
                        void* payload);

// Stores the added and removed line counts of each FileDiff in the first
// change entry with the same path (staged: `staged`; otherwise `unstaged`,
// then `untracked`) and puts the FileDiffs into `diffs` under (path, staged).
void store_file_diffs(std::vector<FileDiff> files, RepoSnapshot& snapshot, FileDiffMap& diffs,
                      bool staged);

// Both steps in one.
void collect_file_diffs(git_diff* diff, RepoSnapshot& snapshot, FileDiffMap& diffs, bool staged);

}  // namespace gitclient
