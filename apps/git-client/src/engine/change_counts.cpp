// Line counts per changed file from libgit2's patches, one patch alive at a
// time, on one repository handle.
#include "engine/change_counts.h"

#include <git2.h>

#include <algorithm>
#include <initializer_list>
#include <string_view>
#include <unordered_map>

#include "engine/file_diffs.h"
#include "engine/repository.h"
#include "support/git_handles.h"

namespace gitclient {
namespace {

using CountsByPath = std::unordered_map<std::string, LineCounts>;

bool cancelled(const std::atomic<bool>* cancel) {
  return cancel != nullptr && cancel->load(std::memory_order_relaxed);
}

// Adds each delta's added and removed lines under its path (the new path;
// the old one for a deletion), as file_diffs_of gathers a path's patch text.
bool count_deltas(git_diff* diff, CountsByPath& out, const std::atomic<bool>* cancel) {
  const std::size_t deltas = git_diff_num_deltas(diff);
  for (std::size_t i = 0; i < deltas; ++i) {
    if (cancelled(cancel)) return false;
    const git_diff_delta* delta = git_diff_get_delta(diff, i);
    if (delta == nullptr) continue;
    const char* path =
        delta->new_file.path != nullptr ? delta->new_file.path : delta->old_file.path;
    if (path == nullptr || *path == '\0') continue;
    git_patch* raw = nullptr;
    if (git_patch_from_diff(&raw, diff, i) != 0 || raw == nullptr) {
      git_error_clear();
      continue;
    }
    GitOwner<git_patch, git_patch_free> patch(raw);
    std::size_t context = 0, added = 0, removed = 0;
    if (git_patch_line_stats(&context, &added, &removed, patch.get()) != 0) {
      git_error_clear();
      continue;
    }
    LineCounts& counts = out[path];
    counts.added += static_cast<uint32_t>(added);
    counts.removed += static_cast<uint32_t>(removed);
  }
  return true;
}

// The working tree against the index for `paths` (taken literally).
bool count_unstaged(git_repository* repo, const std::vector<std::string>& paths, CountsByPath& out,
                    const std::atomic<bool>* cancel) {
  if (paths.empty()) return true;
  const DiffPtr diff = unstaged_diff(repo, paths, cancel);
  if (diff == nullptr) {
    git_error_clear();
    return !cancelled(cancel);
  }
  return count_deltas(diff.get(), out, cancel);
}

// The index against HEAD's tree (an empty tree without HEAD), of `paths`
// only when given.
bool count_staged(git_repository* repo, CountsByPath& out, const std::atomic<bool>* cancel,
                  const std::vector<std::string>& paths = {}) {
  const DiffPtr diff = staged_diff(repo, paths, cancel);
  if (diff == nullptr) {
    git_error_clear();
    return !cancelled(cancel);
  }
  return count_deltas(diff.get(), out, cancel);
}

// Each entry's counts by its path; an entry whose path has no difference
// (any more) counts nothing.
std::vector<LineCounts> counts_of(const std::vector<ChangeEntry>& list, const CountsByPath& found) {
  std::vector<LineCounts> out(list.size());
  std::unordered_map<std::string_view, std::size_t> first;  // the first entry per path
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (!first.emplace(list[i].path, i).second) continue;
    if (const auto it = found.find(list[i].path); it != found.end()) out[i] = it->second;
  }
  return out;
}

// The paths each side reads for `lists`: the working tree's (unstaged and
// untracked) and the index's, with old paths of renames.
std::vector<std::string> paths_of(std::initializer_list<const std::vector<ChangeEntry>*> lists) {
  std::vector<std::string> out;
  for (const auto* list : lists) {
    for (const ChangeEntry& entry : *list) {
      out.push_back(entry.path);
      if (entry.old_path) out.push_back(*entry.old_path);
    }
  }
  return out;
}

ChangeCounts counts_of_lists(const ChangeLists& lists, const CountsByPath& staged,
                             const CountsByPath& worktree) {
  ChangeCounts out;
  out.staged = counts_of(lists.staged, staged);
  out.unstaged = counts_of(lists.unstaged, worktree);
  // An untracked entry whose path is also unstaged took its counts there
  // (store_file_diffs fills the unstaged entry first).
  CountsByPath untracked_only = worktree;
  for (const ChangeEntry& entry : lists.unstaged) untracked_only.erase(entry.path);
  out.untracked = counts_of(lists.untracked, untracked_only);
  return out;
}

}  // namespace

ChangeCounts count_changes_in(git_repository* repo, const ChangeLists& lists) {
  CountsByPath staged;
  CountsByPath worktree;
  if (git_repository_is_bare(repo) == 0) {
    const std::vector<std::string> index_paths = paths_of({&lists.staged});
    if (!index_paths.empty()) count_staged(repo, staged, nullptr, index_paths);
    count_unstaged(repo, paths_of({&lists.unstaged, &lists.untracked}), worktree, nullptr);
  }
  return counts_of_lists(lists, staged, worktree);
}

Result<ChangeCounts> load_change_counts(const std::string& path, const ChangeLists& lists,
                                        const std::atomic<bool>* cancel) {
  auto opened = open_repository(path);
  if (!opened.ok()) return opened.error();
  const std::vector<std::string> worktree_paths = paths_of({&lists.unstaged, &lists.untracked});
  // Both sides on one handle, one after the other: the index of a large
  // repository is loaded once (a handle per thread would hold one each
  // while the window has the repository open), and nobody waits for this.
  CountsByPath staged;
  CountsByPath worktree;
  if (git_repository_is_bare(opened->get()) == 0 &&
      (!count_staged(opened->get(), staged, cancel) ||
       !count_unstaged(opened->get(), worktree_paths, worktree, cancel)))
    return Error("cancelled");
  if (cancelled(cancel)) return Error("cancelled");

  return counts_of_lists(lists, staged, worktree);
}

}  // namespace gitclient
